/*
 * Builds synthetic clips, passes them through the command-line program or straight through the
 * plug-in module, and compares the resulting frames. Clips come from a formula, so the same
 * arguments give the same pixels, and they can be written as PNG sequences for the program to
 * read. The direct route loads the module into a simulated host and sets time, quality and motion
 * itself, giving a reference for the program's output. Comparisons return text instead of
 * asserting: an empty string means equal, otherwise it names the first difference.
 */
#include "tests/cli/cli_test_support.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "cli/media/sequence_writer.h"
#include "cli/media/video_reader.h"
#include "hostkit/plugin_module.h"
#include "harness/simulated_host.h"

namespace {

constexpr int kToolTimeLimitSeconds = 60;

// Rounds to nearest and clamps to 0 to 255. The negated test also sends NaN to 0, since converting
// NaN to an integer is undefined.
uint8_t ToByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(v + 0.5f);
}

}  // namespace

ScratchFolder::ScratchFolder() {
  // mkdtemp replaces the X's in place, so the name must be a writable array and not a pointer to a
  // literal.
  char name[] = "/tmp/tavrin-cli-test-XXXXXX";
  if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = name;
}

ScratchFolder::~ScratchFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// The shift is subtracted from the coordinates before the formula is evaluated, so content moves
// right and down for positive shifts, and fractional shifts need no resampling. Wave stays within
// 60 and blob within 50, which keeps red in 18 to 238, green in 40 to 160 and blue in 60 to 220,
// so no colour clips. Alpha does not scale the colours; at width 40 it falls from 255 to 60.
HostFrame PatternFrame(int32_t width, int32_t height, float shift_x, float shift_y,
                       bool with_alpha) {
  HostFrame frame(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const float u = static_cast<float>(x) - shift_x;
      const float v = static_cast<float>(y) - shift_y;
      const float wave = 60.0f * std::sin(u * 0.31f) * std::cos(v * 0.23f);
      const float blob = 50.0f * std::cos(0.05f * (u * u + v * v) / 40.0f);
      const uint8_t alpha =
          with_alpha ? ToByte(255.0f - 200.0f * static_cast<float>(x) / width) : 255;
      frame.at(x, y) = PF_Pixel{alpha, ToByte(128.0f + wave + blob), ToByte(100.0f + wave),
                                ToByte(140.0f - blob + 0.5f * wave)};
    }
  }
  return frame;
}

std::vector<HostFrame> MovingClip(int32_t width, int32_t height, int count, float step_x,
                                  float step_y, bool with_alpha) {
  std::vector<HostFrame> frames;
  for (int i = 0; i < count; ++i) {
    // Each shift is computed from the frame index, so rounding errors do not add up along the
    // clip.
    frames.push_back(PatternFrame(width, height, step_x * i, step_y * i, with_alpha));
  }
  return frames;
}

void WritePngSequence(const std::vector<HostFrame>& frames, const std::string& pattern,
                      int64_t first_number) {
  // The size comes from the first frame, so `frames` must not be empty.
  ImageSequenceWriter writer(pattern, frames.front().width(), frames.front().height(),
                             first_number);
  for (size_t i = 0; i < frames.size(); ++i) {
    writer.WriteFrame(frames[i], first_number + static_cast<int64_t>(i));
  }
  writer.Finish();
}

std::vector<HostFrame> ReadAllFrames(const std::string& path) {
  VideoReader reader(path, ReaderOptions{});
  std::vector<HostFrame> frames;
  for (;;) {
    // A new frame is made on each pass because the previous one was moved into the list.
    HostFrame frame(reader.info().width, reader.info().height);
    if (!reader.ReadFrame(&frame)) break;
    frames.push_back(std::move(frame));
  }
  return frames;
}

ToolRun RunTool(const std::vector<std::string>& arguments) {
  // A run that hangs (threads waiting on each other) fails the test instead of
  // holding it until the suite's time-out.
  ProgramOptions options;
  options.time_limit_seconds = kToolTimeLimitSeconds;
  return RunProgram(TAVRIN_BLUR_PATH, arguments, {}, options);
}

std::vector<HostFrame> RenderDirectly(const std::vector<HostFrame>& inputs,
                                      const std::vector<HostFrame>& motion,
                                      const DirectSettings& settings) {
  // The module is declared before the host that uses its entry point, so it is destroyed after the
  // host.
  PluginModule module(TAVRIN_PLUGIN_PATH);
  if (!module.ok()) throw std::runtime_error(module.error());
  SimulatedHost host(module.entry());
  host.settings().time_scale = settings.rate.time_scale;
  host.settings().time_step = settings.rate.time_step;
  host.settings().quality = settings.high_quality ? PF_Quality_HI : PF_Quality_LO;
  host.settings().version_major = settings.host_version;
  host.SetAmount(settings.amount);
  for (size_t i = 0; i < motion.size(); ++i) {
    // Motion frame i is filed at i * time_step, the same time that input i is rendered at below.
    // With a step of 1001, frame 2 sits at 2002 in both places; if the two formulas differed,
    // inputs would meet the wrong motion.
    host.motion_layer().SetFrame(static_cast<int32_t>(i) * settings.rate.time_step, motion[i]);
  }
  host.motion_layer().SetSharedBuffer(settings.shared_buffer);
  if (host.Setup() != PF_Err_NONE) throw std::runtime_error("set-up failed");
  std::vector<HostFrame> outputs;
  for (size_t i = 0; i < inputs.size(); ++i) {
    host.settings().current_time = static_cast<int32_t>(i) * settings.rate.time_step;
    // Render works on a copy, so the caller's clip stays unchanged.
    HostFrame input = inputs[i];
    HostFrame output(input.width(), input.height());
    if (host.Render(input, output) != PF_Err_NONE) throw std::runtime_error("render failed");
    outputs.push_back(std::move(output));
  }
  host.Teardown();
  return outputs;
}

std::string FirstDifference(const HostFrame& expected, const HostFrame& actual) {
  // Sizes are compared first because the loops below use the expected frame's coordinates to index
  // both frames.
  if (expected.width() != actual.width() || expected.height() != actual.height()) {
    return "size " + std::to_string(actual.width()) + "x" + std::to_string(actual.height()) +
           " instead of " + std::to_string(expected.width()) + "x" +
           std::to_string(expected.height());
  }
  for (int32_t y = 0; y < expected.height(); ++y) {
    for (int32_t x = 0; x < expected.width(); ++x) {
      const PF_Pixel& a = expected.at(x, y);
      const PF_Pixel& b = actual.at(x, y);
      if (a.alpha != b.alpha || a.red != b.red || a.green != b.green || a.blue != b.blue) {
        std::ostringstream text;
        text << "pixel (" << x << ", " << y << "): expected ARGB " << int(a.alpha) << ","
             << int(a.red) << "," << int(a.green) << "," << int(a.blue) << " got " << int(b.alpha)
             << "," << int(b.red) << "," << int(b.green) << "," << int(b.blue);
        return text.str();
      }
    }
  }
  return "";
}

std::string CompareClips(const std::vector<HostFrame>& expected,
                         const std::vector<HostFrame>& actual) {
  // Equal counts are what make actual[i] valid in the loop.
  if (expected.size() != actual.size()) {
    return std::to_string(actual.size()) + " frames instead of " +
           std::to_string(expected.size());
  }
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::string difference = FirstDifference(expected[i], actual[i]);
    if (!difference.empty()) return "frame " + std::to_string(i) + ": " + difference;
  }
  return "";
}

// True for folders as well as files; any failure of stat, not only a missing entry, counts as
// absent.
bool FileExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}
