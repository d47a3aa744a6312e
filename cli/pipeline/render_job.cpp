#include "cli/pipeline/render_job.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <thread>
#include <vector>

#include "cli/base/cli_error.h"
#include "cli/base/standard_stream.h"
#include "cli/media/motion_files.h"
#include "cli/media/output_depth.h"
#include "cli/media/sequence_gap_warning.h"
#include "cli/media/sequence_guess.h"
#include "cli/media/video_reader.h"
#include "cli/output/atomic_output.h"
#include "cli/output/completed_frames.h"
#include "cli/pipeline/frame_pipeline.h"
#include "cli/pipeline/frame_window.h"
#include "cli/pipeline/job_outputs.h"
#include "cli/pipeline/progress_report.h"
#include "cli/pipeline/stop_watch.h"
#include "cli/render/host_module_renderer.h"
#include "cli/render/own_core_renderer.h"
#include "cli/render/range_plan.h"
#include "hostkit/shown_name.h"

namespace {

bool HostModuleRenders(const LookTraits& look) { return look.host_module_renders; }

// The steady clock keeps the timings right when the system time is changed during a run.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "frames 3, 4 and 9": the first few numbers, then how many more.
std::string FrameList(const std::vector<int64_t>& numbers) {
  constexpr size_t kListed = 10;
  std::string text = numbers.size() == 1 ? "frame " : "frames ";
  const size_t listed = std::min(numbers.size(), kListed);
  for (size_t i = 0; i < listed; ++i) {
    // The word "and" joins the last number only when none is left out. Three numbers give "frames
    // 3, 4 and 9"; twelve give ten numbers separated by commas, then "and 2 more".
    if (i > 0) text += i + 1 == listed && listed == numbers.size() ? " and " : ", ";
    text += std::to_string(numbers[i]);
  }
  if (listed < numbers.size()) {
    text += " and " + std::to_string(numbers.size() - listed) + " more";
  }
  return text;
}

std::string UnblurredMessage(const std::vector<int64_t>& numbers, const std::string& output) {
  return FrameList(numbers) + " came back from the effect unblurred (it ran out of memory or " +
         "failed); " + output + " was written with " + (numbers.size() == 1 ? "it" : "them") +
         " as the input shows " + (numbers.size() == 1 ? "it" : "them");
}

class RenderJob {
 public:
  RenderJob(const CliOptions& options, const std::string& plugin_path, std::ostream& notes);
  ~RenderJob();
  JobSummary Run();

 private:
  JobSummary RunSteps();
  std::string CompletedFiles() const;
  void OpenInputs();
  void CheckRangeFitsHostTime() const;
  void NoteReaderChanges(const VideoReader* reader, const std::string& name);
  void NoteSingleFrame();
  void NoteDepth();
  void StartSession();
  void StartModuleSession();
  void StartProgressBar();
  void RenderInThreads();
  JobSummary FinishOutputs();
  void StartThreads();
  void RenderFrames();
  void RenderOne(int64_t index, MediaFrame& input_frame, FrameWindow& motion);
  void RecordOneSidedMotion(int64_t number, const FrameReport& report);
  void NoteOneSidedMotion();
  void NoteUntrustedMotion();
  // The look is rendered by the program's own core rather than the host module.
  bool own_core() const { return !TraitsOf(options_.look).host_module_renders; }
  std::string LookOption() const { return std::string("--look ") + LookName(options_.look); }
  void Fail(std::exception_ptr error);
  void CancelQueues();
  void StopThreads();
  void RethrowFailure();
  void Note(const std::string& text);
  void WarnOfSequenceGap();
  std::string InputName() const {
    if (options_.demo) return "the demo shot";
    return IsStandardStream(options_.input) ? "standard input" : ShownName(options_.input);
  }
  const StreamInfo& info() const { return pipeline_->info(); }

  const CliOptions& options_;
  std::string plugin_path_;
  std::ostream& notes_;
  RangePlan plan_;
  std::unique_ptr<FramePipeline> pipeline_;
  std::unique_ptr<JobOutputs> outputs_;
  std::unique_ptr<FrameRenderer> session_;
  std::unique_ptr<ProgressFile> progress_file_;  // --progress, opened first
  std::unique_ptr<ProgressReport> progress_;

  int64_t frames_written_ = 0;
  std::vector<int64_t> unblurred_;  // numbers of written frames the effect left unblurred
  int64_t left_checked_out_ = 0;    // check-outs the effect left for the host to check in
  // Frames whose motion had a neighbour on one side only (a look that measures
  // against both, the refined look).
  std::vector<int64_t> without_previous_;
  std::vector<int64_t> without_next_;
  std::vector<int64_t> untrusted_;  // frames whose motion failed its check over much of the frame
  JobTimings timings_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_render_end_;

  // Made as the run starts; ended before the pipeline and the outputs that its
  // stop action cancels.
  std::unique_ptr<StopWatch> stop_watch_;
  std::vector<std::thread> threads_;
  // Guards failure_. The flag failed_ is atomic instead, because the render loop and the readers
  // look at it without taking the lock.
  std::mutex failure_mutex_;
  std::exception_ptr failure_;
  std::atomic<bool> failed_{false};
};

RenderJob::RenderJob(const CliOptions& options, const std::string& plugin_path,
                     std::ostream& notes)
    : options_(options), plugin_path_(plugin_path), notes_(notes),
      plan_(PlanRange(options.start, options.count, options.look)) {}

RenderJob::~RenderJob() {
  StopThreads();
  stop_watch_.reset();
}

void RenderJob::Note(const std::string& text) {
  if (!options_.quiet) notes_ << "tavrin-blur: note: " << text << "\n";
}

// Frames that exist but are not read are told of even with --quiet: the render
// of the run before the gap is what the input gives, but perhaps not what was
// meant.
void RenderJob::WarnOfSequenceGap() {
  if (options_.demo) return;
  const std::string warning = SequenceGapWarning(options_.input, info());
  if (!warning.empty()) notes_ << "tavrin-blur: warning: " << warning << "\n";
}

void RenderJob::OpenInputs() {
  pipeline_ = std::make_unique<FramePipeline>(options_, plan_);
  WarnOfSequenceGap();
  if (!info().is_sequence && !options_.demo) {
    if (options_.fps) Note("--fps applies to image sequences; " + options_.input +
                           " keeps its own frame rate");
    if (!info().rate_from_stream) Note(options_.input + " gives no usable frame rate; using 25");
  }
  const bool exact_count = info().is_sequence || options_.demo;
  if (exact_count && info().frame_count && plan_.start >= *info().frame_count) {
    throw CliError("--start " + std::to_string(plan_.start) + " is past the end of " +
                   InputName() + " (" + std::to_string(*info().frame_count) + " frames)");
  }
  CheckRangeFitsHostTime();
  NoteDepth();
}

// Deep input keeps its depth on the deep route only: a look that works in 8
// bits, or an output kind that holds 8, reduces it.
void RenderJob::NoteDepth() {
  if (!info().deep || pipeline_->deep_route()) return;
  const std::string held = InputName() + " holds more than 8 bits a sample; ";
  if (!TraitsOf(options_.look).blurs_deep) {
    const std::string kinds =
        OutputKeepsDepth(options_.output) ? std::string() : " in " + DeepOutputKinds();
    Note(held + LookOption() + " works in 8 bits, so the output is reduced to 8 bits; --look " +
         LookName(BlurLook::kRefined) + " keeps the depth" + kinds);
    return;
  }
  Note(held + ShownName(options_.output) + " holds 8 bits a sample, so the output is reduced " +
       "to 8 bits; the depth is kept in " + DeepOutputKinds());
}

// Every frame the run will render must have a host time: known before the first
// frame for a range and for an input whose frame count is exact.
void RenderJob::CheckRangeFitsHostTime() const {
  if (own_core()) return;  // rendered without a host
  std::optional<int64_t> end = plan_.end;
  const bool exact_count = info().is_sequence || options_.demo;
  if (exact_count && info().frame_count && (!end || *info().frame_count < *end)) {
    end = *info().frame_count;
  }
  const int64_t last = end ? *end - 1 : plan_.start;
  if (last < 0 || FitsHostTime(info().rate, last)) return;
  throw CliError("frame " + std::to_string(last) + " of " + InputName() +
                     " lies beyond the host's 32-bit time at " +
                     std::to_string(info().rate.time_scale) + "/" +
                     std::to_string(info().rate.time_step) +
                     " frames a second; use a higher --fps or a shorter range",
                 kExitUsage);
}

// What the reader did to keep the clip's timing and size, for the notes.
void RenderJob::NoteReaderChanges(const VideoReader* reader, const std::string& name) {
  if (reader == nullptr) return;
  if (!reader->seek_note().empty()) Note(reader->seek_note());
  const FrameRate& frame_rate = info().rate;
  // A whole rate is shown as one number, such as 24, and a fractional one as 30000/1001.
  const std::string rate =
      std::to_string(frame_rate.time_scale) +
      (frame_rate.time_step == 1 ? std::string() : "/" + std::to_string(frame_rate.time_step));
  if (reader->repeated_frames() > 0) {
    Note(name + " has gaps in its frame timestamps (a variable frame rate): " +
         std::to_string(reader->repeated_frames()) +
         " frames were repeated to fill them, so the output keeps its timing at " + rate +
         " frames a second");
  }
  if (reader->dropped_frames() > 0) {
    Note(std::to_string(reader->dropped_frames()) + " frames of " + name +
         " came closer together than " + rate + " frames a second and were left out");
  }
  if (reader->scaled_frames() > 0) {
    Note(std::to_string(reader->scaled_frames()) + " frames of " + name +
         " had another size than its first frame and were scaled to " +
         std::to_string(info().width) + "x" + std::to_string(info().height));
  }
  if (reader->damaged_packets() > 0) {
    Note(std::to_string(reader->damaged_packets()) + " damaged video packets in " + name +
         " were passed over");
  }
}

void RenderJob::Fail(std::exception_ptr error) {
  {
    // The first error wins. It is stored before the queues are cancelled, so an error that the
    // cancel itself sets off in another thread cannot take its place.
    std::lock_guard<std::mutex> lock(failure_mutex_);
    if (!failure_) failure_ = error;
  }
  failed_ = true;
  CancelQueues();
}

void RenderJob::CancelQueues() {
  // Either pointer can be null, because the destructor also comes here when opening the inputs or
  // the outputs threw. Cancelling twice does no harm.
  if (pipeline_) pipeline_->Cancel();
  if (outputs_) outputs_->Cancel();
}

void RenderJob::RethrowFailure() {
  std::lock_guard<std::mutex> lock(failure_mutex_);
  if (failure_) std::rethrow_exception(failure_);
}

void RenderJob::StartThreads() {
  if (VideoReader* reader = pipeline_->input_reader()) {
    reader->SetAudioSink([this](const AVPacket& packet) { outputs_->PutAudio(packet); });
  }
  // Each thread ends the run at its first failure, and is woken from a blocking
  // call by a stop.
  const auto guarded = [this](auto work) {
    return [this, work] {
      const StopWatch::Enrolment woken(*stop_watch_);
      try {
        work();
      } catch (...) {
        Fail(std::current_exception());
      }
    };
  };
  const double audio_end = outputs_->audio_end_seconds();
  threads_.emplace_back(guarded([this, audio_end] {
    pipeline_->Read(pipeline_->input(), audio_end, failed_);
  }));
  if (FrameFeed* motion = pipeline_->motion()) {
    threads_.emplace_back(guarded([this, motion, audio_end] {
      pipeline_->Read(*motion, audio_end, failed_);
    }));
  }
  threads_.emplace_back(guarded([this] { outputs_->WriteQueued(); }));
}

void RenderJob::StopThreads() {
  // Cancelling comes first: a worker waiting for a frame buffer, an item or room in a queue would
  // otherwise never end, and the join would hang.
  CancelQueues();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

void RenderJob::RenderOne(int64_t index, MediaFrame& input_frame, FrameWindow& motion) {
  auto waiting = std::chrono::steady_clock::now();
  motion.At(index);
  motion.At(ComparisonFrame(index));
  for (int64_t after = 1; after <= FramesAfter(options_.look); ++after) motion.At(index + after);
  SharedFrame output = outputs_->AcquireOutputFrame();
  timings_.waiting_seconds += SecondsSince(waiting);
  if (!output) return;  // cancelled after a failure
  output->Fill(PF_Pixel{0, 0, 0, 0});  // the same start for every frame, whatever the pool held
  const auto rendering = std::chrono::steady_clock::now();
  if (timings_.frames_rendered == 0) {
    timings_.before_first_render_seconds = std::chrono::duration<double>(rendering - start_).count();
  }
  const FrameReport report = session_->RenderMediaFrame(index, input_frame, *output);
  last_render_end_ = std::chrono::steady_clock::now();
  timings_.render_seconds += std::chrono::duration<double>(last_render_end_ - rendering).count();
  ++timings_.frames_rendered;
  left_checked_out_ += report.left_checked_out;
  if (index < plan_.start) return;  // the warm-up render before a range
  if (report.came_back_unblurred) unblurred_.push_back(info().first_frame_number + index);
  RecordOneSidedMotion(info().first_frame_number + index, report);
  RenderedFrame item{info().first_frame_number + index, output, nullptr};
  // A shared-buffer host shows no previous frame to the first render.
  const bool sees_previous = !(options_.shared_buffer && index == 0);
  const SharedFrame* current = motion.Find(index);
  const SharedFrame* previous = sees_previous ? motion.Find(ComparisonFrame(index)) : nullptr;
  item.flow = outputs_->FlowFor(*session_, current ? current->get() : nullptr,
                                previous ? previous->get() : nullptr);
  outputs_->KeepStillOf(index, input_frame, *output);
  waiting = std::chrono::steady_clock::now();
  const bool queued = outputs_->Queue(std::move(item));
  timings_.waiting_seconds += SecondsSince(waiting);
  if (!queued) return;
  ++frames_written_;
  progress_->FrameDone();
}

void RenderJob::RecordOneSidedMotion(int64_t number, const FrameReport& report) {
  if (!report.measured_motion) return;
  if (report.motion_from == MotionSource::kNextOnly) without_previous_.push_back(number);
  if (report.motion_from == MotionSource::kPreviousOnly) without_next_.push_back(number);
  if (report.motion_untrusted) untrusted_.push_back(number);
}

// One note for the run: the frames whose motion the look could not follow over
// much of the picture (the motion against the previous frame failed its
// forward-backward check there), which may be blurred along wrong motion.
void RenderJob::NoteUntrustedMotion() {
  if (untrusted_.empty()) return;
  Note(LookOption() + " could not trust the motion over more than a quarter of " +
       FrameList(untrusted_) + " (it failed the forward-backward check there); those frames " +
       "may be blurred along wrong motion");
}

// One note for the run: where a look that measures against both neighbours (the
// refined look) had one neighbour frame only, the
// motion is the one flow there was, which is the motion half a frame away.
void RenderJob::NoteOneSidedMotion() {
  std::string sides;
  if (!without_previous_.empty()) {
    sides = FrameList(without_previous_) + " from the frame after alone (no frame before)";
  }
  if (!without_next_.empty()) {
    if (!sides.empty()) sides += " and of ";
    sides += FrameList(without_next_) + " from the frame before alone (no frame after)";
  }
  if (sides.empty()) return;
  Note(LookOption() + " took the motion of " + sides +
       "; those frames are blurred along the motion half a frame away");
}

void RenderJob::RenderFrames() {
  FrameWindow inputs(*pipeline_->input().queue);
  std::unique_ptr<FrameWindow> motion_window;
  if (FrameFeed* motion_feed = pipeline_->motion()) {
    motion_window = std::make_unique<FrameWindow>(*motion_feed->queue);
  }
  FrameWindow& motion = motion_window ? *motion_window : inputs;
  session_->SetMotionFrames([&motion](int64_t index) -> const HostFrame* {
    const SharedFrame* frame = motion.Find(index);
    return frame ? frame->get() : nullptr;
  });
  // The windows live on this stack: the host must not look into them afterwards.
  struct ForgetMotionFrames {
    FrameRenderer& session;
    ~ForgetMotionFrames() { session.SetMotionFrames(nullptr); }
  } forget{*session_};
  for (int64_t index = plan_.first_render; !plan_.end || index < *plan_.end; ++index) {
    const auto waiting = std::chrono::steady_clock::now();
    const SharedFrame* input_frame = inputs.At(index);
    timings_.waiting_seconds += SecondsSince(waiting);
    // A stop signal also ends the readers: their end is then no end of the input.
    ThrowIfStopRequested();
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
  if (own_core()) {
    if (!options_.plugin.empty())
      Note(LookOption() + " renders with the program's own core; the module of --plugin renders " +
           "--look " + JoinedLookNames("", ", ", " or ", "", HostModuleRenders) + " only");
    OwnCoreSettings settings;
    settings.look = options_.look;
    settings.amount = AmountFromFixed(options_.amount_fixed);
    settings.high_quality = options_.high_quality;
    settings.older_host = IsOlderHost(options_.host_version);
    settings.motion_wanted = !options_.flow_out.empty() || !options_.flow_preview.empty();
    settings.motion_scale = static_cast<float>(options_.motion_scale);
    settings.linear = options_.linear;
    settings.transfer = info().transfer;
    settings.motion_frames_blurred = options_.motion_from.empty();
    auto renderer = std::make_unique<OwnCoreRenderer>(settings);
    if (!options_.motion_in.empty()) {
      auto files = std::make_shared<MotionFiles>(options_.motion_in, options_.motion_channels);
      const int64_t first_number = info().first_frame_number;
      renderer->SetGivenMotion([files, first_number](int64_t index, const FramePlan& plan,
                                                     FlowField& field) {
        files->Read(first_number + index, plan, field);
      });
    }
    session_ = std::move(renderer);
  } else {
    StartModuleSession();
  }
  StartProgressBar();
}

void RenderJob::StartModuleSession() {
  HostModuleSettings settings;
  settings.plugin_path = plugin_path_;
  settings.amount = options_.amount_fixed;
  settings.high_quality = options_.high_quality;
  settings.host_version = static_cast<int16_t>(options_.host_version);
  settings.shared_buffer = options_.shared_buffer;
  settings.rate = info().rate;
  session_ = std::make_unique<HostModuleRenderer>(settings);
}

void RenderJob::StartProgressBar() {
  std::optional<int64_t> total;
  if (info().frame_count) total = *info().frame_count - plan_.start;
  if (options_.count && (!total || *options_.count < *total)) total = *options_.count;
  if (total && *total <= 0) total.reset();
  progress_ = std::make_unique<ProgressReport>(options_, total, info().rate,
                                               std::move(progress_file_));
  session_->SetProgressObserver(
      [this](int32_t current, int32_t of) { progress_->FrameProgress(current, of); });
}

void RenderJob::RenderInThreads() {
  try {
    RenderFrames();
    outputs_->CloseQueue();
  } catch (...) {
    Fail(std::current_exception());
  }
  // The writer drains its queue; the input reader has delivered its last frame
  // and ends by itself after the audio that goes with it (no frame buffer is
  // coming back for it); a longer motion clip is stopped.
  if (pipeline_->input().pool) pipeline_->input().pool->Cancel();
  if (FrameFeed* motion = pipeline_->motion()) motion->Cancel();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  progress_->End();
  RethrowFailure();
  ThrowIfStopRequested();
}

JobSummary RenderJob::FinishOutputs() {
  session_->Finish();
  JobSummary summary;
  summary.still_path = outputs_->Finish();
  summary.frames_written = frames_written_;
  NoteReaderChanges(pipeline_->input_reader(), options_.input);
  NoteReaderChanges(pipeline_->motion_reader(), options_.motion_from);
  NoteOneSidedMotion();
  NoteUntrustedMotion();
  // Everything from the first frame on was asked for, and there was one.
  if (frames_written_ == 1 && plan_.start == 0 && options_.count.value_or(2) > 1) NoteSingleFrame();
  if (left_checked_out_ > 0) {
    Note("the effect left " + std::to_string(left_checked_out_) +
         " motion-layer frames checked out after its renders; the host checked them in");
  }
  return summary;
}

// A clip of one frame (most often a single image given as INPUT) has no motion.
void RenderJob::NoteSingleFrame() {
  std::string text = InputName() + " has a single frame: one image has no motion, so it is "
                     "written unblurred";
  // A sequence was already given as a pattern and the demo has no files beside it, so the search
  // is made for an ordinary input file only.
  const std::optional<std::string> pattern =
      info().is_sequence || options_.demo ? std::nullopt : SequencePatternBeside(options_.input);
  if (pattern) text += "; for the numbered images beside it give the pattern " + *pattern;
  Note(text);
}

std::string RenderJob::CompletedFiles() const {
  // Without outputs the run failed while opening them or earlier, and there are no finished files
  // to name.
  return outputs_ ? outputs_->CompletedFiles() : std::string();
}

JobSummary RenderJob::Run() {
  // A failure midway leaves a sequence's finished frames in place: say which.
  try {
    return RunSteps();
  } catch (const CliError& error) {
    const CliError reported = ErrorAfterStop(error);
    throw CliError(WithCompletedFiles(reported.what(), CompletedFiles()), reported.exit_status());
  } catch (const std::bad_alloc&) {
    throw CliError(WithCompletedFiles("out of memory", CompletedFiles()));
  }
}

JobSummary RenderJob::RunSteps() {
  start_ = std::chrono::steady_clock::now();
  stop_watch_ = std::make_unique<StopWatch>();
  if (!options_.progress.empty()) progress_file_ = std::make_unique<ProgressFile>(options_.progress);
  OpenInputs();
  // An input given up at a stop may look like a short one.
  ThrowIfStopRequested();
  outputs_ = std::make_unique<JobOutputs>(options_, info(), plan_, pipeline_->input_reader(),
                                          [this](const std::string& text) { Note(text); },
                                          pipeline_->deep_route());
  // A stop wakes the render and the writer wherever they wait for frames or room.
  stop_watch_->SetStopAction([this] { CancelQueues(); });
  // The readers decode the first frames while the effect starts its session (at
  // 8K the first frame's decode and the session's start each take a good part of
  // a second).
  StartThreads();
  StartSession();
  RenderInThreads();
  JobSummary summary = FinishOutputs();
  if (!unblurred_.empty()) throw CliError(UnblurredMessage(unblurred_, options_.output));
  timings_.wall_seconds = SecondsSince(start_);
  if (timings_.frames_rendered > 0) timings_.after_last_render_seconds = SecondsSince(last_render_end_);
  summary.timings = timings_;
  return summary;
}

}  // namespace

JobSummary RunRenderJob(const CliOptions& options, const std::string& plugin_path,
                        std::ostream& notes) {
  // The job lives for this call only; its destructor stops and joins whatever threads an exception
  // left behind.
  RenderJob job(options, plugin_path, notes);
  return job.Run();
}
