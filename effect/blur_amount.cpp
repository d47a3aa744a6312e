#include "effect/blur_amount.h"

#include "sdk/fixed_point.h"

namespace {
constexpr float kFixedOne = 65536.0f;
}  // namespace

// The host's own conversion, so that a client's amount reaches the blur exactly
// as a host (and tavrin-blur) delivers it.
int32_t AmountToFixed(double amount) { return DoubleToFixed(amount); }

float AmountFromFixed(int32_t fixed) { return static_cast<float>(fixed) / kFixedOne; }
