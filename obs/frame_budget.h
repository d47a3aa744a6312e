// How long OBS's video thread waits for a frame's blur. OBS renders every
// output frame on one thread within the frame's interval (16.7 ms at 60 fps);
// the filter's wait takes part of that, leaving the rest to the conversions,
// the other sources and filters, and OBS's own drawing and encoding.
#pragma once

#include <chrono>
#include <cstdint>

// The filter waits for the worker this share of OBS's frame interval.
constexpr double kBlurShareOfFrame = 0.6;

// kBlurShareOfFrame of the interval of `fps_num` / `fps_den` frames a second
// (60 fps when the rate is unset).
std::chrono::steady_clock::duration BlurBudget(uint32_t fps_num, uint32_t fps_den);
