#include "cli/render_job.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "cli/atomic_output.h"
#include "cli/audio_channel.h"
#include "cli/cli_error.h"
#include "cli/demo_shot.h"
#include "cli/flow_export.h"
#include "cli/flow_outputs.h"
#include "cli/frame_window.h"
#include "cli/image_encoder.h"
#include "cli/progress_bar.h"
#include "cli/range_plan.h"
#include "cli/render_session.h"
#include "cli/scaler_picture.h"
#include "cli/sequence_pattern.h"
#include "cli/sequence_writer.h"
#include "cli/video_reader.h"
#include "cli/video_writer.h"

namespace {

// Frames decoded ahead of the render, and rendered frames waiting to be encoded.
constexpr size_t kReadAhead = 1;
constexpr size_t kWriteBehind = 1;
// Host frames that exist at once (each 8 MB at 1080p). The effect compares every
// frame with the one before, so the motion frames are the current and the previous
// one; the reader decodes the next frame meanwhile and converts it to host pixels
// into the older frame's buffer as soon as the render lets go of it, a conversion
// that the render waits for but that runs on all free cores. An input that is not
// also the motion source is needed for its own frame only. The writer converts a
// rendered frame into its encoder's picture at once (while the reader converts
// the next input) and hands the one output frame back before it encodes.
constexpr int64_t kMotionFrames = 2;
constexpr int64_t kInputOnlyFrames = 1;
constexpr int64_t kOutputFrames = 1;
// How far past the end of a range the audio may be stored in the file (seconds).
constexpr double kAudioInterleaveSlack = 1.0;

struct WriteItem {
  int64_t number = 0;
  SharedFrame frame;
  std::shared_ptr<FlowField> flow;  // null without --flow-out / --flow-preview
};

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

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Whether writing `output` would replace the input's own files: the same file, or
// for two sequences the same file for the input's first frame number.
bool WouldOverwrite(const std::string& input, const std::string& output, int64_t first_number) {
  if (input == output || SameFile(input, output)) return true;
  const std::optional<SequencePattern> in = ParseSequencePattern(input);
  const std::optional<SequencePattern> out = ParseSequencePattern(output);
  return in && out && SameFile(FrameFileName(*in, first_number), FrameFileName(*out, first_number));
}

class RenderJob {
 public:
  RenderJob(const CliOptions& options, const std::string& plugin_path, std::ostream& notes);
  ~RenderJob();
  JobSummary Run();

 private:
  void OpenInputs();
  void OpenOutputs();
  void StartSession();
  void RenderInThreads();
  JobSummary FinishOutputs();
  void StartThreads();
  void RenderFrames();
  void RenderOne(int64_t index, HostFrame& input_frame, FrameWindow& motion);
  void ReadLoop(FrameFeed& feed);
  void WriteLoop();
  void Fail(std::exception_ptr error);
  void CancelQueues();
  void StopThreads();
  void RethrowFailure();
  void Note(const std::string& text);
  std::string InputName() const { return options_.demo ? "the demo shot" : options_.input; }

  const CliOptions& options_;
  std::string plugin_path_;
  std::ostream& notes_;
  RangePlan plan_;
  StreamInfo info_;

  FrameFeed input_;
  FrameFeed motion_;  // empty source: the motion comes from the input itself
  VideoReader* input_reader_ = nullptr;  // the input when it is a file (for audio)
  AudioChannel audio_;
  std::unique_ptr<FrameWriter> writer_;
  std::unique_ptr<FlowOutputs> flow_outputs_;
  std::unique_ptr<FlowExporter> flow_exporter_;
  std::unique_ptr<RecyclingPool<FlowField>> flow_pool_;
  std::unique_ptr<FramePool> output_pool_;
  BoundedQueue<WriteItem> write_queue_{kWriteBehind};
  std::unique_ptr<RenderSession> session_;
  std::unique_ptr<ProgressBar> progress_;
  std::unique_ptr<HostFrame> still_;
  int64_t still_index_ = -1;
  int64_t frames_written_ = 0;
  JobTimings timings_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_render_end_;
  double audio_end_seconds_ = -1.0;  // a range's audio ends here; negative: no range end

  std::vector<std::thread> threads_;
  std::mutex failure_mutex_;
  std::exception_ptr failure_;
  std::atomic<bool> failed_{false};
};

RenderJob::RenderJob(const CliOptions& options, const std::string& plugin_path,
                     std::ostream& notes)
    : options_(options), plugin_path_(plugin_path), notes_(notes),
      plan_(PlanRange(options.start, options.count)) {}

RenderJob::~RenderJob() { StopThreads(); }

void RenderJob::Note(const std::string& text) {
  if (!options_.quiet) notes_ << "tavrin-blur: note: " << text << "\n";
}

void RenderJob::OpenInputs() {
  const FrameRate sequence_rate = options_.fps.value_or(FrameRate{25, 1});
  // The motion frames start with the one the first render is compared with; an
  // input that is not also the motion source starts with the first render (its
  // one frame buffer could not hold an earlier frame as well).
  const bool input_is_motion = options_.motion_from.empty();
  const int64_t input_first = input_is_motion ? plan_.first_read : plan_.first_render;
  const int64_t input_frames = input_is_motion ? kMotionFrames : kInputOnlyFrames;
  if (options_.demo) {
    input_ = MakeFeed(std::make_unique<DemoShot>(), input_frames, input_first);
  } else {
    auto reader = std::make_unique<VideoReader>(options_.input,
                                                ReaderOptions{sequence_rate, input_first});
    input_reader_ = reader.get();
    input_ = MakeFeed(std::move(reader), input_frames, input_first);
  }
  info_ = input_.source->info();
  if (!info_.is_sequence && !options_.demo) {
    if (options_.fps) Note("--fps applies to image sequences; " + options_.input +
                           " keeps its own frame rate");
    if (!info_.rate_from_stream) Note(options_.input + " gives no usable frame rate; using 25");
  }
  const bool exact_count = info_.is_sequence || options_.demo;
  if (exact_count && info_.frame_count && plan_.start >= *info_.frame_count) {
    throw CliError("--start " + std::to_string(plan_.start) + " is past the end of " +
                   InputName() + " (" + std::to_string(*info_.frame_count) + " frames)");
  }
  if (!options_.motion_from.empty()) {
    motion_ = MakeFeed(std::make_unique<VideoReader>(options_.motion_from,
                                                     ReaderOptions{sequence_rate, plan_.first_read}),
                       kMotionFrames, plan_.first_read);
  }
}

void RenderJob::OpenOutputs() {
  if (!options_.demo && WouldOverwrite(options_.input, options_.output, info_.first_frame_number)) {
    throw CliError(options_.output + " would overwrite the input", kExitUsage);
  }
  const int64_t first_number = info_.first_frame_number + plan_.start;
  if (ParseSequencePattern(options_.output)) {
    writer_ = std::make_unique<ImageSequenceWriter>(options_.output, info_.width, info_.height,
                                                    first_number);
  } else {
    VideoWriterSetup setup;
    setup.width = info_.width;
    setup.height = info_.height;
    setup.has_alpha = info_.has_alpha;
    setup.rate = info_.rate;
    if (input_reader_ != nullptr) {
      setup.audio = input_reader_->AudioStreams();
      const double seconds_per_frame = 1.0 / info_.rate.FramesPerSecond();
      setup.audio_start_seconds = input_reader_->StartSeconds() + plan_.start * seconds_per_frame;
      setup.audio_from_beginning = plan_.start == 0;
      if (options_.count) {
        setup.audio_end_seconds = setup.audio_start_seconds + *options_.count * seconds_per_frame;
        audio_end_seconds_ = setup.audio_end_seconds;
      }
    }
    auto writer = std::make_unique<VideoWriter>(options_.output, setup);
    for (const std::string& note : writer->notes()) Note(note);
    writer_ = std::move(writer);
  }
  flow_outputs_ = std::make_unique<FlowOutputs>(options_.flow_out, options_.flow_preview,
                                                first_number);
  if (flow_outputs_->enabled()) {
    flow_exporter_ = std::make_unique<FlowExporter>(options_.high_quality,
                                                    options_.host_version < 12);
    flow_pool_ = std::make_unique<RecyclingPool<FlowField>>(
        [] { return std::make_unique<FlowField>(); });
  }
  if (options_.demo) {
    CheckWritableBeside(BeforeAfterPath(options_.output));
    still_index_ = DemoShot::kStillFrame;
    if (still_index_ < plan_.start) still_index_ = plan_.start;
    if (plan_.end && still_index_ >= *plan_.end) still_index_ = *plan_.end - 1;
  }
  output_pool_ = std::make_unique<FramePool>(info_.width, info_.height, 0, kOutputFrames);
}

void RenderJob::Fail(std::exception_ptr error) {
  {
    std::lock_guard<std::mutex> lock(failure_mutex_);
    if (!failure_) failure_ = error;
  }
  failed_ = true;
  CancelQueues();
}

void RenderJob::CancelQueues() {
  input_.Cancel();
  motion_.Cancel();
  if (output_pool_) output_pool_->Cancel();
  write_queue_.Cancel();
}

void RenderJob::RethrowFailure() {
  std::lock_guard<std::mutex> lock(failure_mutex_);
  if (failure_) std::rethrow_exception(failure_);
}

void RenderJob::ReadLoop(FrameFeed& feed) {
  try {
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
      // conversion into host pixels waits for one to come back.
      SharedFrame frame = feed.pool->Acquire();
      if (!frame || !source.ReadFrame(frame.get())) break;
      if (!feed.queue->Push(IndexedFrame{index, std::move(frame)})) break;
      more = source.DecodeAhead();
    }
    feed.queue->Close();
    // Audio is interleaved with the video: the packets that go with the range's
    // last frames may come after them in the file.
    const bool audio_left = feed.source.get() == input_reader_ && audio_end_seconds_ >= 0.0;
    if (audio_left && !failed_ && !StopRequested()) {
      input_reader_->ReadAudioUntil(audio_end_seconds_ + kAudioInterleaveSlack);
    }
  } catch (...) {
    Fail(std::current_exception());
  }
}

void RenderJob::WriteLoop() {
  try {
    const auto write_audio = [this](const AVPacket& packet) { writer_->WriteAudio(packet); };
    while (std::optional<WriteItem> item = write_queue_.Pop()) {
      audio_.Drain(write_audio);
      writer_->Take(*item->frame, item->number);
      item->frame.reset();  // back to the render, which fills it while this one is encoded
      writer_->EncodeTaken();
      if (item->flow) flow_outputs_->Write(item->number, *item->flow);
    }
  } catch (...) {
    Fail(std::current_exception());
  }
}

void RenderJob::StartThreads() {
  if (input_reader_ != nullptr) {
    input_reader_->SetAudioSink([this](const AVPacket& packet) { audio_.Put(packet); });
  }
  threads_.emplace_back([this] { ReadLoop(input_); });
  if (motion_.source) threads_.emplace_back([this] { ReadLoop(motion_); });
  threads_.emplace_back([this] { WriteLoop(); });
}

void RenderJob::StopThreads() {
  CancelQueues();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

void RenderJob::RenderOne(int64_t index, HostFrame& input_frame, FrameWindow& motion) {
  auto waiting = std::chrono::steady_clock::now();
  motion.At(index);
  motion.At(ComparisonFrame(index));
  SharedFrame output = output_pool_->Acquire();
  timings_.waiting_seconds += SecondsSince(waiting);
  if (!output) return;  // cancelled after a failure
  output->Fill(PF_Pixel{0, 0, 0, 0});  // the same start for every frame, whatever the pool held
  const auto rendering = std::chrono::steady_clock::now();
  if (timings_.frames_rendered == 0) {
    timings_.before_first_render_seconds = std::chrono::duration<double>(rendering - start_).count();
  }
  session_->RenderFrame(index, input_frame, *output);
  last_render_end_ = std::chrono::steady_clock::now();
  timings_.render_seconds += std::chrono::duration<double>(last_render_end_ - rendering).count();
  ++timings_.frames_rendered;
  if (index < plan_.start) return;  // the warm-up render before a range
  WriteItem item{info_.first_frame_number + index, output, nullptr};
  if (flow_exporter_) {
    item.flow = flow_pool_->Acquire();
    // A shared-buffer host shows no previous frame to the first render.
    const bool sees_previous = !(options_.shared_buffer && index == 0);
    const SharedFrame* current = motion.Find(index);
    const SharedFrame* previous = sees_previous ? motion.Find(ComparisonFrame(index)) : nullptr;
    flow_exporter_->Compute(info_.width, info_.height, current ? current->get() : nullptr,
                            previous ? previous->get() : nullptr, *item.flow);
  }
  if (index == still_index_) {
    still_ = std::make_unique<HostFrame>(info_.width, info_.height);
    ComposeBeforeAfter(input_frame, *output, *still_);
  }
  waiting = std::chrono::steady_clock::now();
  const bool queued = write_queue_.Push(std::move(item));
  timings_.waiting_seconds += SecondsSince(waiting);
  if (!queued) return;
  ++frames_written_;
  progress_->FrameDone();
}

void RenderJob::RenderFrames() {
  FrameWindow inputs(*input_.queue);
  std::unique_ptr<FrameWindow> motion_window;
  if (motion_.queue) motion_window = std::make_unique<FrameWindow>(*motion_.queue);
  FrameWindow& motion = motion_window ? *motion_window : inputs;
  session_->SetMotionFrames([&motion](int64_t index) -> const HostFrame* {
    const SharedFrame* frame = motion.Find(index);
    return frame ? frame->get() : nullptr;
  });
  // The windows live on this stack: the host must not look into them afterwards.
  struct ForgetMotionFrames {
    RenderSession& session;
    ~ForgetMotionFrames() { session.SetMotionFrames(nullptr); }
  } forget{*session_};
  for (int64_t index = plan_.first_render; !plan_.end || index < *plan_.end; ++index) {
    const auto waiting = std::chrono::steady_clock::now();
    const SharedFrame* input_frame = inputs.At(index);
    timings_.waiting_seconds += SecondsSince(waiting);
    // A stop signal also ends the readers: their end is then no end of the input.
    if (StopRequested()) throw CliError("interrupted", 128 + StopSignal());
    if (failed_) break;
    if (input_frame == nullptr) {
      if (index > plan_.start) break;
      throw CliError("--start " + std::to_string(plan_.start) + " is past the end of " +
                     InputName());
    }
    const SharedFrame keep = *input_frame;  // stays valid while the window moves on
    RenderOne(index, *keep, motion);
    if (failed_) break;
    // The next frame is compared with this one: keep it, let the older ones go.
    // An input that is not the motion source is done with.
    inputs.DropBefore(motion_window ? index + 1 : index);
    if (motion_window) motion_window->DropBefore(index);
  }
}

void RenderJob::StartSession() {
  SessionSettings settings;
  settings.plugin_path = plugin_path_;
  settings.amount = options_.amount_fixed;
  settings.high_quality = options_.high_quality;
  settings.host_version = static_cast<int16_t>(options_.host_version);
  settings.shared_buffer = options_.shared_buffer;
  settings.rate = info_.rate;
  session_ = std::make_unique<RenderSession>(settings);
  session_->TimeOf(plan_.end ? *plan_.end : plan_.start + 1);  // the range fits host time
  std::optional<int64_t> total;
  if (info_.frame_count) total = *info_.frame_count - plan_.start;
  if (options_.count && (!total || *options_.count < *total)) total = *options_.count;
  if (total && *total <= 0) total.reset();
  progress_ = std::make_unique<ProgressBar>(total,
                                            ProgressBar::WantedOnStandardError(options_.quiet));
  session_->SetProgressObserver(
      [this](int32_t current, int32_t of) { progress_->FrameProgress(current, of); });
}

void RenderJob::RenderInThreads() {
  StartThreads();
  try {
    RenderFrames();
    write_queue_.Close();
  } catch (...) {
    Fail(std::current_exception());
  }
  // The writer drains its queue; the input reader has delivered its last frame
  // and ends by itself after the audio that goes with it (no frame buffer is
  // coming back for it); a longer motion clip is stopped.
  if (input_.pool) input_.pool->Cancel();
  motion_.Cancel();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  progress_->Clear();
  RethrowFailure();
  if (StopRequested()) throw CliError("interrupted", 128 + StopSignal());
}

JobSummary RenderJob::FinishOutputs() {
  session_->Finish();
  audio_.Drain([this](const AVPacket& packet) { writer_->WriteAudio(packet); });
  writer_->Finish();
  JobSummary summary;
  summary.frames_written = frames_written_;
  if (still_) {
    summary.still_path = BeforeAfterPath(options_.output);
    WriteStillImage(summary.still_path, still_->bytes(), still_->width(), still_->height(),
                    still_->rowbytes(), AV_PIX_FMT_ARGB, false);
  }
  if (input_reader_ != nullptr && input_reader_->damaged_packets() > 0) {
    Note(std::to_string(input_reader_->damaged_packets()) + " damaged video packets in " +
         options_.input + " were passed over");
  }
  return summary;
}

JobSummary RenderJob::Run() {
  start_ = std::chrono::steady_clock::now();
  OpenInputs();
  OpenOutputs();
  StartSession();
  RenderInThreads();
  JobSummary summary = FinishOutputs();
  timings_.wall_seconds = SecondsSince(start_);
  if (timings_.frames_rendered > 0) timings_.after_last_render_seconds = SecondsSince(last_render_end_);
  summary.timings = timings_;
  return summary;
}

}  // namespace

JobSummary RunRenderJob(const CliOptions& options, const std::string& plugin_path,
                        std::ostream& notes) {
  RenderJob job(options, plugin_path, notes);
  return job.Run();
}
