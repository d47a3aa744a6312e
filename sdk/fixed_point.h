// The host's 16.16 fixed-point numbers (PF_Fixed): 1.0 is 0x10000.
#pragma once

#include "amount/blur_amount.h"
#include "sdk/effect_api.h"

// `value` x 65536 rounded to the nearest integer (halves away from zero), clamped
// to the PF_Fixed range; NaN is 0. The amount's rule, written once below.
inline PF_Fixed DoubleToFixed(double value) { return AmountToFixed(value); }
