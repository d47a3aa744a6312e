// The texture the benchmarks' moving shots are made of: layered sines defined at
// real positions, so a shot moves by exact amounts, coloured into host pixels.
#pragma once

#include <cmath>
#include <cstdint>

#include "hostkit/host_frame.h"

// The texture's grey at (u, v); it stays within 22.5 .. 232.5.
inline double LayeredSines(double u, double v) {
  return 127.5 + 45.0 * std::sin(0.017 * u + 0.01 * v) +
         35.0 * std::sin(0.037 * v - 0.013 * u + 1.0) +
         25.0 * std::cos(0.063 * u + 0.043 * v + 2.0);
}

// An opaque pixel of a grey: red the grey, green its inverse, blue half of it
// raised, so the three channels differ.
inline PF_Pixel ColouredGrey(uint8_t grey) {
  return PF_Pixel{255, grey, static_cast<uint8_t>(255 - grey), static_cast<uint8_t>(grey / 2 + 64)};
}
