#include "obs/live_blur.h"

#include <new>

#include "amount/blur_amount.h"
#include "effect/effect_lock.h"
#include "effect/frame_plan.h"
#include "effect/motion_stream.h"
#include "image/zo_error.h"
#include "obs/pixel_conversion.h"

bool operator==(const LiveSettings& a, const LiveSettings& b) {
  return a.look == b.look && a.amount == b.amount && a.high_quality == b.high_quality;
}

LiveBlur::LiveBlur() : worker_([this] { Work(); }) {}

LiveBlur::~LiveBlur() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void LiveBlur::Configure(const LiveSettings& settings) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_ = settings;
}

LiveOutcome LiveBlur::Process(std::shared_ptr<const ZoImage> frame, bool follows,
                              Clock::time_point deadline) {
  Job job;
  job.follows = follows;
  job.frame = std::move(frame);
  return Submit(std::move(job), deadline);
}

LiveOutcome LiveBlur::Process(std::shared_ptr<PlanesFrame> frame, bool follows,
                              Clock::time_point deadline) {
  Job job;
  job.follows = follows;
  job.planes = std::move(frame);
  return Submit(std::move(job), deadline);
}

LiveOutcome LiveBlur::Submit(Job job, Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  const int64_t index = next_index_++;
  // This index is then never taken: a gap.
  if (waiting_.size() + (working_ ? 1 : 0) >= kMostJobs) return LiveOutcome::kBusy;
  job.index = index;
  job.deadline = deadline;
  job.settings = settings_;
  waiting_.push_back(std::move(job));
  changed_.notify_all();
  if (!changed_.wait_until(lock, deadline, [this, index] { return done_index_ >= index; }))
    return LiveOutcome::kLate;
  return outcome_;
}

void LiveBlur::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    working_ = true;
    job.stale = Clock::now() >= job.deadline;
    lock.unlock();
    const LiveOutcome outcome = job.planes != nullptr ? Convert(job) : Run(job);
    // The frame is let go before the caller hears of it, for it to reuse.
    job.frame.reset();
    job.planes.reset();
    lock.lock();
    working_ = false;
    done_index_ = job.index;
    outcome_ = outcome;
    changed_.notify_all();
  }
}

// The frame's conversions, split over the core's worker threads, with the
// blur between them; all under the core's lock, which the worker pool needs to
// itself.
LiveOutcome LiveBlur::Convert(const Job& job) {
  const EffectEntry entry;
  PlanesFrame& frame = *job.planes;
  try {
    PlanesToHost(frame.planes.planes(), frame.pixels);
  } catch (const std::bad_alloc&) {
    StartAfresh();
    return LiveOutcome::kFailed;
  }
  Job blurred = job;
  blurred.frame = std::shared_ptr<const ZoImage>(job.planes, &frame.pixels);
  blurred.opaque = IsOpaque(frame.planes.planes().layout);
  const LiveOutcome outcome = Run(blurred);
  if (outcome != LiveOutcome::kBlurred) return outcome;
  // Past its deadline the frame has gone out unblurred: its conversion back
  // would be shown nowhere, and the time goes to the next frame instead.
  if (Clock::now() >= job.deadline) return LiveOutcome::kLate;
  try {
    HostToPlanes(*output_, frame.pixels, frame.planes.planes());
  } catch (const std::bad_alloc&) {
    StartAfresh();
    return LiveOutcome::kFailed;
  }
  return outcome;
}

LiveOutcome LiveBlur::Run(const Job& job) {
  try {
    if (stream_ == nullptr || !(job.settings == live_settings_of_stream_)) {
      StreamSettings settings;
      settings.look = job.settings.look;
      settings.amount = AmountFromFixed(AmountToFixed(job.settings.amount));
      stream_.reset(new MotionStream(settings));
      live_settings_of_stream_ = job.settings;
      held_.clear();
    }
    const ZoImage& frame = *job.frame;
    // Premultiplying an opaque frame gives its own bytes, and its blur stays
    // opaque (the samples off the frame are left out, not taken as transparent),
    // so unpremultiplying gives them back too: the plan that does neither gives
    // the same bytes without the premultiplied copy and the two passes.
    stream_->Replan(PlanFrame(frame.width, frame.height, job.settings.high_quality, job.opaque));
    return TakeAndRender(job);
  } catch (const ZoErr&) {
  } catch (const std::bad_alloc&) {
  }
  StartAfresh();
  return LiveOutcome::kFailed;
}

void LiveBlur::StartAfresh() {
  held_.clear();
  if (stream_ != nullptr) stream_->Restart();
}

LiveOutcome LiveBlur::TakeAndRender(const Job& job) {
  if (job.stale) {
    // Passed through already: only measured against, so that the next frame
    // still follows it, without the work of a blur nobody will show.
    StartAfresh();
    stream_->Take(job.index, *job.frame, true);
    return LiveOutcome::kLate;
  }
  const std::optional<int64_t> last = stream_->last_taken();
  if (!job.follows || !last || *last + 1 != job.index) {
    // A stream starts with a frame measured against only: nothing before it
    // to blur it with in a live stream.
    StartAfresh();
    stream_->Take(job.index, *job.frame, true);
    return LiveOutcome::kUnblurred;
  }
  stream_->Take(job.index, *job.frame);
  held_.push_back(HeldFrame{job.index, job.frame});
  const std::optional<int64_t> ready = stream_->Ready();
  if (!ready) return LiveOutcome::kUnblurred;
  const HeldFrame rendered = held_.front();
  held_.pop_front();
  if (Clock::now() >= job.deadline) {
    // Gone out unblurred already: the stream moves on past the frame as a
    // render would (the fields it keeps for the next frame are measured),
    // without the blur nobody will show.
    stream_->Measure();
    return LiveOutcome::kLate;
  }
  const ZoImage& input = *rendered.pixels;
  if (output_ == nullptr || output_->width != input.width || output_->height != input.height)
    output_.reset(new ZoImage(input.width, input.height, 4, ZoUInt8, 0));
  return stream_->Render(input, *output_).blurred ? LiveOutcome::kBlurred
                                                  : LiveOutcome::kUnblurred;
}
