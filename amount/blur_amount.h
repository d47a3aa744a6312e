// "Amount of Blur" travels as a 16.16 fixed value, as the host delivers it.
#pragma once

#include <cstdint>

// round(amount x 65536), held at the ends of the 32-bit range; NaN is 0.
int32_t AmountToFixed(double amount);

// fixed / 65536, the amount the render blurs with.
float AmountFromFixed(int32_t fixed);
