/*
 * Checks and wraps the host's frames, and works out check-out times in 64 bits before narrowing
 * them to the host's 32-bit range.
 */
#include "host/host_layers.h"

#include <limits>

#include "effect/comparison_frame.h"

bool IsUsableFrame(const PF_LayerDef& frame) {
  if (frame.data == nullptr || frame.width < 1 || frame.height < 1) return false;
  // Widened first, as width * 4 no longer fits 32 bits from a width of 536870912 on; negative
  // rowbytes fail too.
  return static_cast<int64_t>(frame.rowbytes) >= static_cast<int64_t>(frame.width) * 4;
}

ZoImage WrapHostFrame(const PF_LayerDef& frame) {
  if (!IsUsableFrame(frame)) return ZoImage(nullptr, 0, 0, 0, 4, ZoUInt8, 0);
  return ZoImage(frame.data, frame.width, frame.height, frame.rowbytes, 4, ZoUInt8, 0);
}

namespace {
int32_t ClampToHostTime(int64_t time) {
  if (time < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (time > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(time);
}
}  // namespace

int32_t TimeBefore(int32_t current_time, int32_t time_step) {
  // INT32_MIN with a step of 1 stays at INT32_MIN instead of wrapping round to a positive time.
  return ClampToHostTime(static_cast<int64_t>(current_time) - time_step);
}

int32_t ComparisonFrameTime(int32_t current_time, int32_t time_step) {
  return ClampToHostTime(ComparisonTime(current_time, time_step));
}
