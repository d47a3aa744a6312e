#include "cli/pipeline/frame_pipeline.h"

#include "cli/output/atomic_output.h"
#include "cli/media/demo_shot.h"
#include "cli/media/output_depth.h"
#include "cli/media/scaler_picture.h"
#include "cli/media/video_reader.h"
#include "cli/pipeline/memory_budget.h"

namespace {

// Host frames that exist at once. The effect compares every frame with the one
// before, so the motion frames are the current and the previous one (a look that
// compares it with the frames after too holds those more: FramesAfter); an input that is not
// also the motion source is needed for its own frame only. The frames
// converted ahead (as many as the memory budget holds, at least one) let the
// reader convert the next frames into host pixels while the render works, so the
// render never waits for a conversion; the decoder works further ahead in its own
// pictures.
int64_t ComparedFrames(BlurLook look) { return 2 + FramesAfter(look); }
constexpr int64_t kMostConvertedAhead = 4;

int64_t ConvertedAhead(int32_t width, int32_t height, bool deep) {
  const int64_t frame_bytes = static_cast<int64_t>(ScalerRowBytes(width)) * height +
                              (deep ? MediaFrame::DeepBytes(width, height) : 0);
  return memory_budget::CountWithin(memory_budget::kReadAheadBytes, frame_bytes, 1,
                                    kMostConvertedAhead);
}
// How far past the end of a range the audio may be stored in the file (seconds).
constexpr double kAudioInterleaveSlack = 1.0;

// Frames with room after their rows, so the reader's scaler writes straight into
// them; `needed` of them besides the ones converted ahead, `deep` ones with
// their deep companions. The reader delivers frames from `first_index` on.
FrameFeed MakeFeed(std::unique_ptr<FrameSource> source, int64_t needed, int64_t first_index,
                   bool deep = false) {
  FrameFeed feed;
  feed.first_index = first_index;
  const int32_t width = source->info().width;
  const int32_t height = source->info().height;
  const int64_t ahead = ConvertedAhead(width, height, deep);
  feed.pool = std::make_unique<FramePool>(width, height, ScalerRowBytes(width), needed + ahead,
                                          deep);
  feed.queue = std::make_unique<FrameQueue>(static_cast<size_t>(ahead));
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
  const int64_t compared_frames = ComparedFrames(options.look);
  const int64_t input_frames = input_is_motion ? compared_frames : 1;
  if (options.demo) {
    input_ = MakeFeed(std::make_unique<DemoShot>(), input_frames, input_first);
  } else {
    auto reader = std::make_unique<VideoReader>(
        options.input, ReaderOptions{sequence_rate, input_first, options.threads});
    input_reader_ = reader.get();
    deep_route_ = TakesDeepRoute(options, reader->info());
    input_ = MakeFeed(std::move(reader), input_frames, input_first, deep_route_);
  }
  info_ = input_.source->info();
  if (!input_is_motion) {
    auto reader = std::make_unique<VideoReader>(
        options.motion_from, ReaderOptions{sequence_rate, plan_.first_read, options.threads});
    motion_reader_ = reader.get();
    motion_ = MakeFeed(std::move(reader), compared_frames, plan_.first_read);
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
    if (!frame || !source.ReadMediaFrame(frame.get())) break;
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
