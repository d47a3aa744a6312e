/*
 * Converts blur amounts between floating point and 16.16 fixed point, where 1.5 is 98304,
 * saturating at the 32-bit limits.
 */
#include "effect/blur_amount.h"

#include <cmath>

namespace {
constexpr double kFixedOne = 65536.0;
}  // namespace

int32_t AmountToFixed(double amount) {
  // NaN fails both range tests below, and casting it would be undefined.
  if (std::isnan(amount)) return 0;
  const double scaled = std::round(amount * kFixedOne);
  if (scaled <= -2147483648.0) return INT32_MIN;
  if (scaled >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(scaled);
}

float AmountFromFixed(int32_t fixed) {
  return static_cast<float>(fixed) / static_cast<float>(kFixedOne);
}
