#include "frei0r/frame_succession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <utility>

namespace {

// Frame times are position / rate in floating point, so gaps of one step differ
// in their last bits; times in milliseconds may also be rounded to whole
// milliseconds (FFmpeg with a Matroska clip: 0, 33, 67, 100 at 29.97 fps), so
// their gaps differ by up to one.
bool IsOneStep(double gap, double step) {
  const double tolerance = step > kLongestStepInSeconds ? 1.0 + 1e-6 * step : 1e-6 * step;
  return step > 0.0 && std::fabs(gap - step) <= tolerance;
}

// A step may be trusted: a common rate's, or one in milliseconds confirmed by the
// gap before.
bool IsTrustedStep(double step, double previous_gap) {
  if (step <= 0.0) return false;
  if (IsCommonFrameDuration(step)) return true;
  return step > kLongestStepInSeconds && IsOneStep(previous_gap, step);
}

void NoteUncommonStep(double step) {
  static std::once_flag noted;
  std::call_once(noted, [step] {
    std::fprintf(stderr,
                 "Tavrin Motion Blur: frames %g s apart are not at a common frame rate "
                 "(23.976 to 120 fps), so they pass unblurred\n",
                 step);
  });
}

}  // namespace

bool IsCommonFrameDuration(double step) {
  // Frames per second as num / den: film, PAL, NTSC and their doubles, 100 and 120.
  static const double kRates[][2] = {{24000, 1001}, {24, 1},        {25, 1}, {30000, 1001}, {30, 1},
                                     {48000, 1001}, {48, 1},        {50, 1}, {60000, 1001}, {60, 1},
                                     {100, 1},      {120000, 1001}, {120, 1}};
  for (const double unit : {1.0, 1000.0}) {
    for (const auto& rate : kRates) {
      if (IsOneStep(step, unit * rate[1] / rate[0])) return true;
    }
  }
  return false;
}

void ObservedTimes::Add(double time) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto [position, inserted] = times_.insert(time);
  if (!inserted) return;
  const auto take_gap = [this](double earlier, double later) {
    if (IsSameTime(earlier, later)) return;
    const double gap = later - earlier;
    if (step_ == 0.0 || gap < step_) step_ = gap;
  };
  if (position != times_.begin()) take_gap(*std::prev(position), time);
  if (std::next(position) != times_.end()) take_gap(time, *std::next(position));
  if (times_.size() > kKeptTimes)
    times_.erase(position == times_.begin() ? std::prev(times_.end()) : times_.begin());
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

bool IsSameTime(double a, double b) {
  return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

bool FrameSuccession::Advance(double time) {
  const bool missing = IsMissingTime(time);
  bool follows = false;
  if (missing) {
    follows = has_previous_ && previous_missing_;
    previous_repeated_ = false;
    previous_gap_ = 0.0;
  } else {
    observed_.Add(time);
    const bool after_time = has_previous_ && !previous_missing_;
    const bool repeated = after_time && IsSameTime(time, previous_time_);
    const double gap = after_time && !repeated && !previous_repeated_ ? time - previous_time_ : 0.0;
    const double step = observed_.Step();
    const bool one_step = gap > 0.0 && IsOneStep(gap, step);
    follows = one_step && IsTrustedStep(step, previous_gap_);
    if (one_step && !follows && step <= kLongestStepInSeconds) NoteUncommonStep(step);
    previous_repeated_ = repeated;
    previous_gap_ = gap;
  }
  has_previous_ = true;
  previous_missing_ = missing;
  previous_time_ = time;
  return follows;
}
