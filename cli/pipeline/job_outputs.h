// What a run writes: the rendered frames (a video, with the input's audio, or an
// image sequence), the flow files of --flow-out and --flow-preview and the demo's
// before-and-after still. The render thread hands each rendered frame over with
// Queue; the writer thread writes them with WriteQueued, converting a frame into
// its encoder's picture and handing the frame back before it encodes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cli/base/cli_options.h"
#include "cli/media/audio_channel.h"
#include "cli/media/flow_files.h"
#include "cli/media/frame_source.h"
#include "cli/media/frame_writer.h"
#include "cli/pipeline/frame_pool.h"
#include "cli/pipeline/frame_queue.h"
#include "cli/render/range_plan.h"

class FlowExporter;
class FlowOutputs;
class FrameRenderer;
class VideoReader;

// A rendered frame on its way to the writer.
struct RenderedFrame {
  int64_t number = 0;  // the output frame number
  SharedFrame frame;
  std::shared_ptr<FlowField> flow;  // null without --flow-out / --flow-preview
};

class JobOutputs {
 public:
  using NoteSink = std::function<void(const std::string&)>;

  // Opens every output of `options` for frames of `info`'s size from the plan's
  // start; `audio_source` (may be null) is the input whose audio the video copies.
  // Notes about choices made go to `note`. On the `deep_route` the output
  // frames carry deep companions, which the writer writes at its depth. Throws
  // CliError.
  JobOutputs(const CliOptions& options, const StreamInfo& info, const RangePlan& plan,
             const VideoReader* audio_source, NoteSink note, bool deep_route = false);
  ~JobOutputs();

  JobOutputs(const JobOutputs&) = delete;
  JobOutputs& operator=(const JobOutputs&) = delete;

  // A range's audio ends at this input time; negative: no range end.
  double audio_end_seconds() const { return audio_end_seconds_; }
  // Keeps an audio packet of the input for the writer (reader thread).
  void PutAudio(const AVPacket& packet) { audio_.Put(packet); }

  // The frame the next render writes into; null once cancelled (a failure).
  SharedFrame AcquireOutputFrame() { return output_pool_->Acquire(); }
  // The flow field of the frame `renderer` rendered last for the flow outputs,
  // null when there are none: the renderer's own when it tells it, else measured
  // again from `current` and `previous`, the motion frames the effect compared
  // (null: none).
  std::shared_ptr<FlowField> FlowFor(const FrameRenderer& renderer, const HostFrame* current,
                                     const HostFrame* previous);
  // Keeps the before-and-after still when frame `index` is the demo's still frame.
  void KeepStillOf(int64_t index, const HostFrame& input, const HostFrame& output);
  // Hands a rendered frame to the writer; waits for room. False once cancelled.
  bool Queue(RenderedFrame frame) { return queue_.Push(std::move(frame)); }
  // No more frames come.
  void CloseQueue() { queue_.Close(); }
  // Wakes and stops the render and the writer wherever they wait for each other.
  void Cancel();

  // The writer thread's loop: writes the queued frames (and the audio read so
  // far) until the queue is closed or cancelled. Throws CliError.
  void WriteQueued();
  // After the last frame: the remaining audio, the end of the files, the still.
  // Returns the still's path (empty without one). Throws CliError.
  std::string Finish();
  // The files already complete under their final names, for a failure's message.
  std::string CompletedFiles() const;

 private:
  void OpenFrameWriter(const CliOptions& options, const StreamInfo& info, const RangePlan& plan,
                       const VideoReader* audio_source, const NoteSink& note, bool deep);

  std::string output_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  AudioChannel audio_;
  std::unique_ptr<FrameWriter> writer_;
  std::unique_ptr<FlowOutputs> flow_outputs_;
  std::unique_ptr<FlowExporter> flow_exporter_;
  std::unique_ptr<RecyclingPool<FlowField>> flow_pool_;
  std::unique_ptr<FramePool> output_pool_;
  BoundedQueue<RenderedFrame> queue_;
  std::unique_ptr<HostFrame> still_;
  int64_t still_index_ = -1;  // the demo's still frame; -1: none
  double audio_end_seconds_ = -1.0;
};
