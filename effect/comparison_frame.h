// Which motion frame a frame's motion is measured against.
#pragma once

#include <cstdint>

// The time of the frame the motion at `time` is measured against: the frame one
// `time_step` before, or at time 0, which has none before it, the one after.
// Frame indices are times of step 1.
inline int64_t ComparisonTime(int64_t time, int64_t time_step) {
  return time == 0 ? time_step : time - time_step;
}
