#include "cli/pipeline/frame_pipeline.h"

#include "cli/output/atomic_output.h"
#include "cli/media/demo_shot.h"
#include "cli/media/scaler_picture.h"
#include "cli/media/video_reader.h"

namespace {

// Frames converted ahead of the render.
constexpr size_t kReadAhead = 1;
// Host frames that exist at once (each 8 MB at 1080p). The effect compares every
// frame with the one before, so the motion frames are the current and the previous
// one; an input that is not also the motion source is needed for its own frame
// only. One more frame lets the reader convert the next frame into host pixels
// while the render works, so the render never waits for a conversion; the decoder
// works further ahead in its own pictures.
constexpr int64_t kConvertedAhead = 1;
constexpr int64_t kMotionFrames = 2 + kConvertedAhead;
constexpr int64_t kInputOnlyFrames = 1 + kConvertedAhead;
// How far past the end of a range the audio may be stored in the file (seconds).
constexpr double kAudioInterleaveSlack = 1.0;

// Frames with room after their rows, so the reader's scaler writes straight into
// them. The reader delivers frames from `first_index` on.
FrameFeed MakeFeed(std::unique_ptr<FrameSource> source, int64_t frames, int64_t first_index) {
  FrameFeed feed;
  feed.first_index = first_index;
  const int32_t width = source->info().width;
  feed.pool = std::make_unique<FramePool>(width, source->info().height, ScalerRowBytes(width),
                                          frames);
  feed.queue = std::make_unique<FrameQueue>(kReadAhead);
  feed.source = std::move(source);
  return feed;
}

}  // namespace

FramePipeline::FramePipeline(const CliOptions& options, const RangePlan& plan) : plan_(plan) {
  const FrameRate sequence_rate = options.fps.value_or(FrameRate{25, 1});
  // The motion frames start with the one the first render is compared with; an
  // input that is not also the motion source starts with the first render (its
  // one frame buffer could not hold an earlier frame as well).
  const bool input_is_motion = options.motion_from.empty();
  const int64_t input_first = input_is_motion ? plan_.first_read : plan_.first_render;
  const int64_t input_frames = input_is_motion ? kMotionFrames : kInputOnlyFrames;
  if (options.demo) {
    input_ = MakeFeed(std::make_unique<DemoShot>(), input_frames, input_first);
  } else {
    auto reader = std::make_unique<VideoReader>(
        options.input, ReaderOptions{sequence_rate, input_first, options.threads});
    input_reader_ = reader.get();
    input_ = MakeFeed(std::move(reader), input_frames, input_first);
  }
  info_ = input_.source->info();
  if (!input_is_motion) {
    auto reader = std::make_unique<VideoReader>(
        options.motion_from, ReaderOptions{sequence_rate, plan_.first_read, options.threads});
    motion_reader_ = reader.get();
    motion_ = MakeFeed(std::move(reader), kMotionFrames, plan_.first_read);
  }
}

FramePipeline::~FramePipeline() = default;

void FramePipeline::Cancel() {
  input_.Cancel();
  motion_.Cancel();
}

void FramePipeline::Read(FrameFeed& feed, double audio_end_seconds,
                         const std::atomic<bool>& failed) {
  FrameSource& source = *feed.source;
  // A video passes over the frames before the range itself (its next index
  // then is the first one read); other sources are read up to it.
  bool more = source.DecodeAhead();
  while (more && source.next_index() < feed.first_index) {
    more = source.ReadFrame(nullptr) && source.DecodeAhead();
  }
  while (more && !feed.queue->cancelled() && !StopRequested()) {
    const int64_t index = source.next_index();
    if (plan_.read_end && index >= *plan_.read_end) break;
    // The frame is decoded while the render still holds every buffer; only the
    // conversion into host pixels waits for one to come back, a frame ahead.
    SharedFrame frame = feed.pool->Acquire();
    if (!frame || !source.ReadFrame(frame.get())) break;
    if (!feed.queue->Push(IndexedFrame{index, std::move(frame)})) break;
    more = source.DecodeAhead();
  }
  feed.queue->Close();
  // Audio is interleaved with the video: the packets that go with the range's
  // last frames may come after them in the file.
  const bool audio_left = feed.source.get() == input_reader_ && audio_end_seconds >= 0.0;
  if (audio_left && !failed && !StopRequested()) {
    input_reader_->ReadAudioUntil(audio_end_seconds + kAudioInterleaveSlack);
  }
}
