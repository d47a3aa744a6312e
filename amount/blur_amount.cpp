#include "amount/blur_amount.h"

#include <cmath>

namespace {
constexpr float kFixedOne = 65536.0f;
}  // namespace

// Rounded to the nearest integer (halves away from zero), as a host converts a
// slider value, so that a client's amount reaches the blur exactly as a host
// (and tavrin-blur) delivers it.
int32_t AmountToFixed(double amount) {
  if (std::isnan(amount)) return 0;
  const double scaled = std::round(amount * 65536.0);
  if (scaled <= -2147483648.0) return INT32_MIN;
  if (scaled >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(scaled);
}

float AmountFromFixed(int32_t fixed) { return static_cast<float>(fixed) / kFixedOne; }
