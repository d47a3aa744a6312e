// Stand-in for the effect core's amount conversion (see effect/frame_plan.h).
#pragma once

#include <cstdint>

int32_t AmountToFixed(double amount);
float AmountFromFixed(int32_t fixed);
