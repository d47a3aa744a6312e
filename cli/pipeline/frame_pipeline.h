// The reading side of a run: the input (and a separate motion clip) opened as
// frame sources, each with a capped pool of host frames and a small queue that a
// reader thread fills in order. The render takes the frames from the queues
// through a FrameWindow; frames return to their pool when the render lets go.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "cli/base/cli_options.h"
#include "cli/media/frame_source.h"
#include "cli/pipeline/frame_pool.h"
#include "cli/pipeline/frame_window.h"
#include "cli/render/range_plan.h"

class VideoReader;

// A reader thread's source with its pool and queue.
struct FrameFeed {
  std::unique_ptr<FrameSource> source;
  std::unique_ptr<FramePool> pool;
  std::unique_ptr<FrameQueue> queue;
  int64_t first_index = 0;  // the first frame the render asks of this feed

  // Wakes and stops the reader wherever it waits (no-op for an empty feed).
  void Cancel() {
    if (queue) queue->Cancel();
    if (pool) pool->Cancel();
  }
};

class FramePipeline {
 public:
  // Opens the input (or the demo shot) and the motion clip of `options` for the
  // frames of `plan`. Throws CliError.
  FramePipeline(const CliOptions& options, const RangePlan& plan);
  ~FramePipeline();

  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  const StreamInfo& info() const { return info_; }
  // The input's frames carry their deep companions (TakesDeepRoute); a
  // separate motion clip's are 8-bit.
  bool deep_route() const { return deep_route_; }
  FrameFeed& input() { return input_; }
  // Null when the motion comes from the input itself.
  FrameFeed* motion() { return motion_.source ? &motion_ : nullptr; }
  // The input when it is a file (for its audio and notes), and the motion clip.
  VideoReader* input_reader() const { return input_reader_; }
  VideoReader* motion_reader() const { return motion_reader_; }

  // A reader thread's loop: delivers `feed`'s frames of the plan in order until
  // the end, a cancel or a stop signal. The input's reader then reads on the
  // audio that goes with the last frames, up to `audio_end_seconds` (negative:
  // none) unless `failed`. Throws CliError.
  void Read(FrameFeed& feed, double audio_end_seconds, const std::atomic<bool>& failed);

  // Wakes and stops every reader.
  void Cancel();

 private:
  RangePlan plan_;
  StreamInfo info_;
  bool deep_route_ = false;
  FrameFeed input_;
  FrameFeed motion_;  // empty source: the motion comes from the input itself
  VideoReader* input_reader_ = nullptr;
  VideoReader* motion_reader_ = nullptr;
};
