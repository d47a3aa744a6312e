// The host's 16.16 fixed-point numbers (PF_Fixed): 1.0 is 0x10000.
#pragma once

#include <cmath>
#include <cstdint>

#include "sdk/effect_api.h"

// `value` x 65536 rounded to the nearest integer (halves away from zero), clamped
// to the PF_Fixed range; NaN is 0.
inline PF_Fixed DoubleToFixed(double value) {
  if (std::isnan(value)) return 0;
  const double scaled = std::round(value * 65536.0);
  if (scaled <= -2147483648.0) return INT32_MIN;
  if (scaled >= 2147483647.0) return INT32_MAX;
  return static_cast<PF_Fixed>(scaled);
}
