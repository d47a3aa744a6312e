#include "obs/live_blur.h"

#include <new>

#include "amount/blur_amount.h"
#include "effect/frame_plan.h"
#include "effect/motion_stream.h"
#include "image/zo_error.h"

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
  std::unique_lock<std::mutex> lock(mutex_);
  const int64_t index = next_index_++;
  if (has_job_) return LiveOutcome::kBusy;  // this index is never taken: a gap
  job_ = Job{index, follows, std::move(frame), settings_};
  has_job_ = true;
  changed_.notify_all();
  if (!changed_.wait_until(lock, deadline, [this] { return !has_job_; })) return LiveOutcome::kLate;
  return outcome_;
}

void LiveBlur::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || has_job_; });
    if (stopping_) return;
    const Job job = job_;
    lock.unlock();
    const LiveOutcome outcome = Run(job);
    lock.lock();
    job_.frame.reset();
    outcome_ = outcome;
    has_job_ = false;
    changed_.notify_all();
  }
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
    stream_->Replan(PlanFrame(frame.width, frame.height, job.settings.high_quality, false));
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
  const ZoImage& input = *rendered.pixels;
  if (output_ == nullptr || output_->width != input.width || output_->height != input.height)
    output_.reset(new ZoImage(input.width, input.height, 4, ZoUInt8, 0));
  return stream_->Render(input, *output_).blurred ? LiveOutcome::kBlurred
                                                  : LiveOutcome::kUnblurred;
}
