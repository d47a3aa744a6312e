/*
 * Runs one loaded effect module through its host, from set-up to set-down, and judges after each
 * render whether the input came back unblurred. The constructor hooks its own callbacks into the
 * host before set-up; they look up the motion source and observer at call time, so both can be
 * supplied or replaced later. Each render turns the frame index into host time, and the motion
 * callback turns host time back into an index. The progress flag and the last rendered index carry
 * the state that the verdict needs.
 */
#include "cli/render/host_module_renderer.h"

#include <cstring>
#include <filesystem>
#include <limits>

#include "cli/base/cli_error.h"
#include "cli/render/range_plan.h"
#include "effect/frame_plan.h"
#include "hostkit/plugin_module.h"
#include "hostkit/render_host.h"
#include "hostkit/shown_name.h"

#ifndef TAVRIN_PLUGIN_BUILD_PATH
// The last resort of DefaultPluginPath; without a path from the build it is a bare file name.
#define TAVRIN_PLUGIN_BUILD_PATH "TavrinMotionBlur.so"
#endif
#ifndef TAVRIN_PLUGIN_FILE_NAME
#define TAVRIN_PLUGIN_FILE_NAME "TavrinMotionBlur.so"
#endif

namespace {

std::unique_ptr<PluginModule> LoadModule(const std::string& path) {
  auto module = std::make_unique<PluginModule>(path);
  if (!module->ok()) {
    // The loader's message names the module and the reason.
    throw CliError(module->error().empty() ? "cannot load the effect module " + ShownName(path)
                                           : module->error());
  }
  return module;
}

std::string ErrorText(PF_Err error) { return "error " + std::to_string(error); }

// The same pixels row for row (row padding aside).
bool SamePixels(const HostFrame& a, const HostFrame& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  const size_t row_bytes = static_cast<size_t>(a.width()) * kHostPixelBytes;
  for (int32_t y = 0; y < a.height(); ++y) {
    if (std::memcmp(&a.at(0, y), &b.at(0, y), row_bytes) != 0) return false;
  }
  return true;
}

std::string ExecutableDirectory() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  // A failed read gives an empty string, which makes DefaultPluginPath skip the places beside the
  // program.
  return error ? std::string() : executable.parent_path().string();
}

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  // The overload with an error code makes a path that cannot be examined count as no file instead
  // of throwing.
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

HostModuleRenderer::HostModuleRenderer(const HostModuleSettings& settings)
    : settings_(settings), module_(LoadModule(settings.plugin_path)) {
  RenderHostSettings host;
  host.time_scale = settings.rate.time_scale;
  host.time_step = settings.rate.time_step;
  host.quality = settings.high_quality ? PF_Quality_HI : PF_Quality_LO;
  host.version_major = settings.host_version;
  host.amount = settings.amount;
  host.shared_buffer = settings.shared_buffer;
  host_ = std::make_unique<RenderHost>(module_->entry(), host);
  // The layer's frames sit at whole multiples of the step.
  const int32_t step = settings.rate.time_step;
  host_->SetMotionFrames([this, step](int32_t time) -> const HostFrame* {
    // With a step of 1001, time 2002 is frame 2 and time 2003 has no frame. The sign needs its own
    // test, since -1001 also divides evenly.
    if (!motion_frames_ || time < 0 || time % step != 0) return nullptr;
    return motion_frames_(time / step);
  });
  host_->SetProgressObserver([this](int32_t current, int32_t total) {
    // Noted even when nobody observes, because RenderFrame's verdict rests on it; a total of 0
    // must not count as the end.
    if (total > 0 && current >= total) progress_reached_end_ = true;
    if (progress_observer_) progress_observer_(current, total);
  });
  const PF_Err result = host_->Setup();
  if (result != PF_Err_NONE) {
    // The destructor does not run for an object whose constructor throws, so the set-down is sent
    // here, and the set-up error is the one reported.
    host_->Teardown();
    throw CliError("the effect failed to set up (" + ErrorText(result) + ")");
  }
  set_up_ = true;
}

HostModuleRenderer::~HostModuleRenderer() {
  // An error is dropped here, since a destructor must not throw; Finish is the way to hear of one.
  if (set_up_) host_->Teardown();
}

void HostModuleRenderer::SetMotionFrames(MotionFrameLookup lookup) { motion_frames_ = std::move(lookup); }

void HostModuleRenderer::SetProgressObserver(std::function<void(int32_t, int32_t)> observer) {
  progress_observer_ = std::move(observer);
}

int64_t HostModuleRenderer::outstanding_checkouts() const { return host_->outstanding_checkouts(); }

bool FitsHostTime(const FrameRate& rate, int64_t index) {
  const int64_t step = rate.time_step;
  // Dividing the limit keeps the product from overflowing. With a step of 1001 the quotient is
  // 2145338, so 2145337 is the last index that fits.
  return index >= 0 && step > 0 && index + 1 <= std::numeric_limits<int32_t>::max() / step;
}

int32_t HostModuleRenderer::TimeOf(int64_t index) const {
  if (!FitsHostTime(settings_.rate, index)) {
    throw CliError("frame " + std::to_string(index) +
                   " lies beyond the host's 32-bit time at this frame rate");
  }
  return static_cast<int32_t>(index * settings_.rate.time_step);
}

FrameReport HostModuleRenderer::RenderFrame(int64_t index, HostFrame& input, HostFrame& output) {
  // Cleared for each frame, or the end reached by an earlier render would hide an unfinished one.
  progress_reached_end_ = false;
  const PF_Err result = host_->Render(TimeOf(index), input, output);
  // Leftovers are checked in before the result is examined, so a failed render gives its frames
  // back too.
  FrameReport report;
  // Frames the effect kept would stay lent render after render.
  report.left_checked_out = host_->CheckInLeftovers();
  if (result != PF_Err_NONE) {
    throw CliError("the effect failed on frame " + std::to_string(index) + " (" +
                   ErrorText(result) + ")");
  }
  // Equal pixels alone prove nothing, as a still shot can blur to itself, so unfinished progress
  // is required as well. The pixel comparison comes last because it may read the whole frame.
  report.came_back_unblurred =
      !progress_reached_end_ && BlurExpected(index, input) && SamePixels(input, output);
  // Set only after the verdict, since BlurExpected must still see the render before this one. A
  // render that threw leaves it unchanged.
  last_rendered_ = index;
  return report;
}

// Whether the effect has what it needs to blur frame `index`: an amount above 0,
// the motion frames it compares (each at least the input's size) and, for an
// older host's single buffer, the grey image kept from the render of the frame
// before. A frame too small for the flow stays unblurred and is not judged.
bool HostModuleRenderer::BlurExpected(int64_t index, const HostFrame& input) const {
  if (settings_.amount <= 0 || !motion_frames_) return false;
  const FramePlan plan = PlanFrame(input.width(), input.height(), settings_.high_quality,
                                   IsOlderHost(settings_.host_version));
  if (!plan.HasFlow()) return false;
  const auto covers_input = [&input](const HostFrame* frame) {
    return frame != nullptr && frame->width() >= input.width() && frame->height() >= input.height();
  };
  if (!covers_input(motion_frames_(index))) return false;
  // Frame 7 is expected to blur only straight after frame 6; the first render of a run has no
  // predecessor and is never expected to.
  if (settings_.shared_buffer) return last_rendered_ && *last_rendered_ == index - 1;
  return covers_input(motion_frames_(ComparisonFrame(index)));
}

void HostModuleRenderer::Finish() {
  if (!set_up_) return;
  // Cleared before the set-down, so that neither a throw below nor a second call makes the
  // destructor send it again.
  set_up_ = false;
  const PF_Err result = host_->Teardown();
  if (result != PF_Err_NONE) {
    throw CliError("the effect failed to set down (" + ErrorText(result) + ")");
  }
}

std::string ReadAboutText(const std::string& plugin_path) {
  std::unique_ptr<PluginModule> module = LoadModule(plugin_path);
  // Declared after the module, so the host that calls into it is destroyed first.
  RenderHost host(module->entry(), RenderHostSettings{});
  const PF_Err result = host.Send(PF_Cmd_ABOUT);
  if (result != PF_Err_NONE) throw CliError("the effect has no about text (" + ErrorText(result) + ")");
  const char* message = host.last_out_data().return_msg;
  // The length is bounded by the message array, so a text that fills it without a terminator is
  // not read past its end.
  std::string text(message, strnlen(message, sizeof host.last_out_data().return_msg));
  for (char& c : text) {
    if (c == '\r') c = '\n';
  }
  return text;
}

std::string DefaultPluginPath() {
  const std::string directory = ExecutableDirectory();
  if (!directory.empty()) {
    for (const std::string& candidate :
         {directory + "/" + TAVRIN_PLUGIN_FILE_NAME,
          directory + "/../lib/tavrin/" + TAVRIN_PLUGIN_FILE_NAME}) {
      if (IsRegularFile(candidate)) return candidate;
    }
  }
  // Returned without checking that it exists; a wrong path shows up as LoadModule's error.
  return TAVRIN_PLUGIN_BUILD_PATH;
}
