// Whether the frame a filter instance saw last is the frame just before the one it
// is given now. A frei0r host hands a filter one frame at a time with nothing but a
// time, and hosts differ in what that time is:
// - FFmpeg passes milliseconds, one instance in frame order; for some frame widths
//   it passes no usable time at all (the same huge negative number every frame),
//   and then the calls are consecutive frames in order.
// - MLT passes seconds; its parallel export gives each thread an instance and
//   hands them frames out of order, and its `threads` property cuts each frame
//   into strips that all arrive at one instance with the same time.
// The frame step is never told. It is taken as the smallest gap between two times
// at which any instance of this size in the process was given a frame: frames
// handed out over several instances are all seen, so an instance that misses
// frames finds its last frame more than a step back and starts afresh. That alone
// is not enough: a worker thread may run several frames before the others deliver
// their first (measured: frames 0 and 4 with nothing in between), so a step is
// trusted only when it is the frame duration of a common frame rate, or, for
// steps in milliseconds (FFmpeg, which calls one instance in order), once this
// instance has seen it twice in a row.
#pragma once

#include <cstddef>
#include <mutex>
#include <set>

// The distinct times at which frames of one size were given to any instance.
// Thread-safe.
class ObservedTimes {
 public:
  void Add(double time);
  // The smallest gap between two distinct times seen; 0 before there are two.
  double Step() const;

 private:
  // Only the latest times are kept; forgetting one never enlarges the step.
  static constexpr std::size_t kKeptTimes = 4096;
  mutable std::mutex mutex_;
  std::set<double> times_;
  double step_ = 0.0;
};

// The process-wide record for frames of `width` x `height`; lives as long as the
// module.
ObservedTimes& SharedObservedTimes(unsigned width, unsigned height);

// A time that stands for no time at all: not finite, or beyond any clip's length
// in seconds or milliseconds (FFmpeg's placeholder is about -3.7e20).
bool IsMissingTime(double time);

// Whether two times are one (the same frame position computed twice).
bool IsSameTime(double a, double b);

// The succession of one instance's calls.
class FrameSuccession {
 public:
  explicit FrameSuccession(ObservedTimes& observed) : observed_(observed) {}

  // Records a call at `time`; true when the frame of the previous call is the
  // frame just before this one. False for the first call, after a gap, a step
  // back or a repeated time, while the step is not trusted, for the first new time after a repeated
  // one (a frame cut into strips repeats its time, and the last strip of one frame is no
  // predecessor of the first strip of the next), and when calls with and without
  // times mix. Calls without a time count as consecutive frames. Frames one
  // untrusted step apart in seconds get a one-line note on the standard error
  // stream, once per process.
  bool Advance(double time);

  // Forgets the previous call: the next one starts afresh.
  void Reset() {
    has_previous_ = false;
    previous_gap_ = 0.0;
  }

 private:
  ObservedTimes& observed_;
  bool has_previous_ = false;
  bool previous_missing_ = false;
  bool previous_repeated_ = false;
  double previous_time_ = 0.0;
  double previous_gap_ = 0.0;  // from the call before the previous one; 0 when none
};

// Whether `step` is one frame of a common frame rate (23.976 to 120 frames per
// second), in seconds or in milliseconds. Lower rates are left out: two frames of
// 24 fps are one of 12.
bool IsCommonFrameDuration(double step);

// Steps of more than this many time units are taken as milliseconds.
constexpr double kLongestStepInSeconds = 4.0;
