#include "frei0r/frame_succession.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <utility>

namespace {

// Times this close count as one (the same frame position computed twice).
bool SameTime(double a, double b) {
  return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

// Frame times are position / rate in floating point, so gaps of one step differ
// in their last bits.
bool IsOneStep(double gap, double step) {
  return step > 0.0 && std::fabs(gap - step) <= 1e-6 * step;
}

}  // namespace

void ObservedTimes::Add(double time) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto [position, inserted] = times_.insert(time);
  if (!inserted) return;
  const auto take_gap = [this](double earlier, double later) {
    if (SameTime(earlier, later)) return;
    const double gap = later - earlier;
    if (step_ == 0.0 || gap < step_) step_ = gap;
  };
  if (position != times_.begin()) take_gap(*std::prev(position), time);
  if (std::next(position) != times_.end()) take_gap(time, *std::next(position));
  if (times_.size() > kKeptTimes) times_.erase(position == times_.begin() ? std::prev(times_.end()) : times_.begin());
}

double ObservedTimes::Step() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return step_;
}

ObservedTimes& SharedObservedTimes(unsigned width, unsigned height) {
  static std::mutex registry_mutex;
  static std::map<std::pair<unsigned, unsigned>, ObservedTimes> registry;
  std::lock_guard<std::mutex> lock(registry_mutex);
  return registry[{width, height}];  // map entries never move
}

bool IsMissingTime(double time) { return !std::isfinite(time) || std::fabs(time) > 1e12; }

bool FrameSuccession::Advance(double time) {
  const bool missing = IsMissingTime(time);
  bool follows = false;
  if (missing) {
    follows = has_previous_ && previous_missing_;
    previous_repeated_ = false;
  } else {
    observed_.Add(time);
    const bool repeated = has_previous_ && !previous_missing_ && SameTime(time, previous_time_);
    follows = has_previous_ && !previous_missing_ && !repeated && !previous_repeated_ &&
              IsOneStep(time - previous_time_, observed_.Step());
    previous_repeated_ = repeated;
  }
  has_previous_ = true;
  previous_missing_ = missing;
  previous_time_ = time;
  return follows;
}
