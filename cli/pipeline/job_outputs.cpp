#include "cli/pipeline/job_outputs.h"

#include "cli/render/frame_renderer.h"

#include <sys/stat.h>

#include <algorithm>

#include "cli/base/cli_error.h"
#include "cli/media/demo_shot.h"
#include "cli/media/image_encoder.h"
#include "cli/media/sequence_writer.h"
#include "cli/media/video_reader.h"
#include "cli/media/video_writer.h"
#include "cli/output/sequence_pattern.h"
#include "cli/pipeline/flow_outputs.h"
#include "cli/pipeline/memory_budget.h"
#include "cli/render/flow_export.h"
#include "effect/frame_plan.h"

namespace {

// Rendered frames waiting for the writer beyond the one being rendered, as many
// as the memory budget holds (at least one): the render goes on with the next
// frame while the writer converts the last one into its encoder's picture (and
// hands it back before it encodes).
constexpr int64_t kMostWrittenBehind = 4;

// Sequence frames encoded at once however large, given the threads.
constexpr int64_t kFewestFramesEncoding = 2;

int64_t WrittenBehind(const StreamInfo& info, bool deep) {
  const int64_t frame_bytes = static_cast<int64_t>(info.width) * kHostPixelBytes * info.height +
                              (deep ? MediaFrame::DeepBytes(info.width, info.height) : 0);
  return memory_budget::CountWithin(memory_budget::kWriteBehindBytes, frame_bytes, 1,
                                    kMostWrittenBehind);
}

}  // namespace

JobOutputs::JobOutputs(const CliOptions& options, const StreamInfo& info, const RangePlan& plan,
                       const VideoReader* audio_source, NoteSink note, bool deep_route)
    : output_(options.output), width_(info.width), height_(info.height),
      queue_(static_cast<size_t>(WrittenBehind(info, deep_route))) {
  // Every frame waiting for the writer carries its flow field, and the writer holds
  // one more while it writes the flow files.
  const int64_t output_frames = WrittenBehind(info, deep_route) + 1;
  OpenFrameWriter(options, info, plan, audio_source, note, deep_route);
  const int64_t first_number = info.first_frame_number + plan.start;
  flow_outputs_ = std::make_unique<FlowOutputs>(options.flow_out, options.flow_preview,
                                                first_number);
  if (flow_outputs_->enabled()) {
    flow_exporter_ = std::make_unique<FlowExporter>(options.high_quality,
                                                    IsOlderHost(options.host_version));
    flow_pool_ = std::make_unique<RecyclingPool<FlowField>>(
        [] { return std::make_unique<FlowField>(); }, output_frames + 1);
  }
  if (options.demo) {
    CheckWritableBeside(BeforeAfterPath(options.output));
    still_index_ = DemoShot::kStillFrame;
    if (still_index_ < plan.start) still_index_ = plan.start;
    if (plan.end && still_index_ >= *plan.end) still_index_ = *plan.end - 1;
  }
  output_pool_ = std::make_unique<FramePool>(info.width, info.height, 0, output_frames, deep_route);
}

// Defined here because the header only forward-declares FlowOutputs and FlowExporter, and
// unique_ptr needs the complete types to delete them.
JobOutputs::~JobOutputs() = default;

void JobOutputs::OpenFrameWriter(const CliOptions& options, const StreamInfo& info,
                                 const RangePlan& plan, const VideoReader* audio_source,
                                 const NoteSink& note, bool deep) {
  const int64_t first_number = info.first_frame_number + plan.start;
  if (ParseSequencePattern(options.output)) {
    // Frames encoded at once: as many as the threads and the memory budget allow,
    // and two wherever there are two threads. One encoder alone is slower than the
    // render at 8K (a frame's PNG takes about as long as its render, on one thread)
    // and leaves the last two frames to be encoded one after the other at the end.
    const AVCodec* codec = ImageCodecFor(options.output);
    const int64_t in_flight = memory_budget::CountWithin(
        memory_budget::kEncodingBytes,
        ImageEncoder::MemoryFor(codec, info.width, info.height, deep),
        std::min<int64_t>(kFewestFramesEncoding, options.threads), options.threads);
    writer_ = std::make_unique<ImageSequenceWriter>(options.output, info.width, info.height,
                                                    first_number, static_cast<int>(in_flight),
                                                    options.png_compression, deep);
    return;
  }
  VideoWriterSetup setup;
  setup.width = info.width;
  setup.height = info.height;
  setup.has_alpha = info.has_alpha;
  setup.lossless_alpha_plane = info.has_alpha || !options.opaque_lossless;
  setup.rate = info.rate;
  setup.threads = options.threads;
  setup.stream_format = options.stream_format;
  setup.deep = deep;
  if (audio_source != nullptr) {
    setup.audio = audio_source->AudioStreams();
    const double seconds_per_frame = 1.0 / info.rate.FramesPerSecond();
    setup.audio_start_seconds = audio_source->StartSeconds() + plan.start * seconds_per_frame;
    setup.audio_from_beginning = plan.start == 0;
    if (options.count) {
      setup.audio_end_seconds = setup.audio_start_seconds + *options.count * seconds_per_frame;
      audio_end_seconds_ = setup.audio_end_seconds;
    }
  }
  auto writer = std::make_unique<VideoWriter>(options.output, setup);
  for (const std::string& text : writer->notes()) note(text);
  writer_ = std::move(writer);
}

std::shared_ptr<FlowField> JobOutputs::FlowFor(const FrameRenderer& renderer,
                                               const HostFrame* current,
                                               const HostFrame* previous) {
  if (!flow_exporter_) return nullptr;
  std::shared_ptr<FlowField> flow = flow_pool_->Acquire();
  if (!flow) return nullptr;  // cancelled after a failure
  // A motion field the renderer already has is used as it is; the exporter measures one from the
  // two frames only when LastMotion returns false.
  if (!renderer.LastMotion(*flow)) flow_exporter_->Compute(width_, height_, current, previous, *flow);
  return flow;
}

void JobOutputs::KeepStillOf(int64_t index, const HostFrame& input, const HostFrame& output) {
  if (index != still_index_) return;
  // A separate image, because the input and output frames go back to their pools long before
  // Finish writes the still.
  still_ = std::make_unique<HostFrame>(width_, height_);
  ComposeBeforeAfter(input, output, *still_);
}

void JobOutputs::Cancel() {
  output_pool_->Cancel();
  if (flow_pool_) flow_pool_->Cancel();
  queue_.Cancel();
}

void JobOutputs::WriteQueued() {
  const auto write_audio = [this](const AVPacket& packet) { writer_->WriteAudio(packet); };
  while (std::optional<RenderedFrame> item = queue_.Pop()) {
    audio_.Drain(write_audio);
    writer_->TakeMedia(*item->frame, item->number);
    item->frame.reset();  // back to the render, which fills it while this one is encoded
    writer_->EncodeTaken();
    if (item->flow) flow_outputs_->Write(item->number, *item->flow);
  }
}

std::string JobOutputs::Finish() {
  // Packets that arrived after the last frame was popped are still in the channel; they must go in
  // before the writer ends the file.
  audio_.Drain([this](const AVPacket& packet) { writer_->WriteAudio(packet); });
  writer_->Finish();
  if (!still_) return std::string();
  const std::string still_path = BeforeAfterPath(output_);
  WriteStillImage(still_path, still_->bytes(), still_->width(), still_->height(),
                  still_->rowbytes(), AV_PIX_FMT_ARGB, false);
  return still_path;
}

std::string JobOutputs::CompletedFiles() const {
  std::string files = writer_ ? writer_->CompletedFiles() : std::string();
  const std::string flows = flow_outputs_ ? flow_outputs_->CompletedFiles() : std::string();
  if (!flows.empty()) files += (files.empty() ? "" : "; ") + flows;
  return files;
}
