#include "frames/frames_render.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>

#include "frames/frames_error.h"
#include "frames/png_frame.h"
#include "hostkit/plugin_module.h"
#include "hostkit/render_host.h"
#include "hostkit/shown_name.h"

namespace {

bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::u8path(path), error);
}

// Input frames present from 0 on, as many as host times can number.
int64_t CountInputFrames(const SequencePattern& input, int32_t time_step) {
  const int64_t limit = std::numeric_limits<int32_t>::max() / time_step;
  int64_t count = 0;
  while (count < limit && FileExists(FrameFileName(input, count))) ++count;
  return count;
}

// No output file may be one of the `count` input files: that input would be
// lost. Names are compared, and the first files also as files (another
// spelling of the same folder).
void CheckOutputIsNotInput(const SequencePattern& input, const SequencePattern& output,
                           int64_t count) {
  for (int64_t index = 0; index < count; ++index) {
    const std::optional<int64_t> input_index = FrameNumberOf(input, FrameFileName(output, index));
    if (input_index && *input_index < count)
      throw FramesError("OUTPUT " + ShownName(FrameFileName(output, index)) +
                        " would overwrite an input frame");
  }
  std::error_code error;
  if (std::filesystem::equivalent(std::filesystem::u8path(FrameFileName(input, 0)),
                                  std::filesystem::u8path(FrameFileName(output, 0)), error))
    throw FramesError("OUTPUT " + ShownName(FrameFileName(output, 0)) + " would overwrite an input frame");
}

// The input frames a render may use (the current one and its neighbours), read
// before the render, so that the motion layer's check-outs only look them up.
class InputWindow {
 public:
  InputWindow(const SequencePattern& input, int64_t count) : input_(input), count_(count) {}

  // Keeps frames index - 1 .. index + 1 (those that exist), reading what is new.
  void MoveTo(int64_t index) {
    frames_.erase(frames_.begin(), frames_.lower_bound(index - 1));
    for (int64_t i = std::max<int64_t>(index - 1, 0); i <= index + 1 && i < count_; ++i) {
      if (frames_.count(i) != 0) continue;
      HostFrame frame = ReadPngFrame(FrameFileName(input_, i));
      if (!frames_.empty() && (frame.width() != frames_.begin()->second.width() ||
                               frame.height() != frames_.begin()->second.height()))
        throw FramesError(ShownName(FrameFileName(input_, i)) + " differs in size from the frames before it");
      frames_.emplace(i, std::move(frame));
    }
  }
  // Null for a frame outside the window.
  HostFrame* Find(int64_t index) {
    const auto found = frames_.find(index);
    return found != frames_.end() ? &found->second : nullptr;
  }

 private:
  const SequencePattern& input_;
  int64_t count_;
  std::map<int64_t, HostFrame> frames_;
};

std::string ErrorText(PF_Err error) { return "error " + std::to_string(error); }

// Sends the set-down commands when a run stops early.
class SetUpEffect {
 public:
  explicit SetUpEffect(RenderHost& host) : host_(host) {
    const PF_Err result = host_.Setup();
    if (result != PF_Err_NONE) {
      host_.Teardown();
      throw FramesError("the effect failed to set up (" + ErrorText(result) + ")");
    }
  }
  ~SetUpEffect() {
    if (!finished_) host_.Teardown();
  }
  // Sends nothing more.
  void Abandon() { finished_ = true; }
  void Finish() {
    finished_ = true;
    const PF_Err result = host_.Teardown();
    if (result != PF_Err_NONE)
      throw FramesError("the effect failed to set down (" + ErrorText(result) + ")");
  }

 private:
  RenderHost& host_;
  bool finished_ = false;
};

}  // namespace

int64_t RenderFrames(const FramesJob& job) {
  const PluginModule module(job.module_path);
  if (!module.ok()) throw FramesError(module.error());
  RenderHostSettings settings;
  settings.quality = job.high_quality ? PF_Quality_HI : PF_Quality_LO;
  settings.amount = job.amount;
  const int32_t step = settings.time_step;
  const int64_t count = CountInputFrames(job.input, step);
  if (count == 0)
    throw FramesError("no input frame: " + ShownName(FrameFileName(job.input, 0)) + " is missing");
  CheckOutputIsNotInput(job.input, job.output, count);

  InputWindow inputs(job.input, count);
  RenderHost host(module.entry(), settings);
  // The motion layer is the effect's own: the input frame at that time.
  host.SetMotionFrames([&inputs, step](int32_t time) -> const HostFrame* {
    return time >= 0 && time % step == 0 ? inputs.Find(time / step) : nullptr;
  });
  SetUpEffect effect(host);
  for (int64_t index = 0; index < count; ++index) {
    inputs.MoveTo(index);
    HostFrame& input = *inputs.Find(index);
    HostFrame output(input.width(), input.height());
    const PF_Err result = host.Render(static_cast<int32_t>(index * step), input, output);
    host.CheckInLeftovers();
    if (result != PF_Err_NONE)
      throw FramesError("the effect failed on frame " + std::to_string(index) + " (" +
                        ErrorText(result) + ")");
    WritePngFrame(FrameFileName(job.output, index), output);
  }
  if (job.set_down) {
    effect.Finish();
  } else {
    effect.Abandon();
  }
  return count;
}
