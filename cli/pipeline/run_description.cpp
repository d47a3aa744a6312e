#include "cli/pipeline/run_description.h"

#include <algorithm>
#include <optional>
#include <sstream>

#include "cli/base/cli_error.h"
#include "cli/guard/output_guard.h"
#include "cli/media/video_reader.h"
#include "cli/output/atomic_output.h"
#include "cli/output/sequence_pattern.h"
#include "cli/pipeline/frame_pipeline.h"
#include "cli/pipeline/stop_watch.h"
#include "cli/render/range_plan.h"
#include "hostkit/shown_name.h"

namespace {

// The frames a reader of `path` delivers from the first to the last, counted by
// decoding (a video's container count is only an estimate).
int64_t DeliveredFrames(const std::string& path, const CliOptions& options) {
  ReaderOptions timing{options.fps.value_or(FrameRate{25, 1}), 0, options.threads};
  timing.timing_only = true;
  VideoReader reader(path, timing);
  // Passing null discards each picture; the index the next frame would have had serves as the
  // count, so it is read only after the loop has ended.
  while (reader.ReadFrame(nullptr)) {
  }
  return reader.next_index();
}

int64_t FramesInInput(const CliOptions& options, const StreamInfo& info) {
  const bool exact_count = info.is_sequence || options.demo;
  // A video's frame_count is ignored even when it is set, which costs a full decode.
  if (exact_count && info.frame_count) return *info.frame_count;
  return DeliveredFrames(options.input, options);
}

const char* Boolean(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string DescribeRun(const CliOptions& options) {
  const StopWatch stop_watch;  // wakes this thread from a read that waits on its input
  CheckOutputsUsable(options);
  const RangePlan plan = PlanRange(options.start, options.count);
  // The readers opened as the run opens them: a sequence's first file read, and
  // so its alpha, depends on the range.
  const FramePipeline pipeline(options, plan);
  const StreamInfo& info = pipeline.info();
  const int64_t total = FramesInInput(options, info);
  // A read given up at a stop may look like the end of the input.
  ThrowIfStopRequested();
  if (plan.start >= total) {
    throw CliError("--start " + std::to_string(plan.start) + " is past the end of " +
                   (options.demo ? std::string("the demo shot") : ShownName(options.input)) + " (" +
                   std::to_string(total) + " frames)");
  }
  int64_t frames = total - plan.start;
  if (options.count) frames = std::min(frames, *options.count);
  const bool sequence_output = ParseSequencePattern(options.output).has_value();
  const VideoReader* input = pipeline.input_reader();
  const bool audio = !sequence_output && input != nullptr && !input->AudioStreams().empty();

  std::ostringstream json;
  const char* input_kind = options.demo ? "demo" : info.is_sequence ? "sequence" : "video";
  json << "{\"frames\": " << frames << ", \"first_number\": " << info.first_frame_number
       << ", \"input_kind\": \"" << input_kind << "\", \"output_kind\": \""
       << (sequence_output ? "sequence" : "video")
       << "\", \"alpha\": " << Boolean(info.has_alpha) << ", \"audio\": " << Boolean(audio)
       << ", \"rate\": \"" << info.rate.time_scale << "/" << info.rate.time_step
       << "\", \"width\": " << info.width << ", \"height\": " << info.height << "}";
  return json.str();
}
