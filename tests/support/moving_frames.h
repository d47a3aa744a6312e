// Moving textures for the tests: smooth patterns that can be shifted by sub-pixel
// amounts, so that a clip of them has a known motion -- as grey values and as
// host frames.
#pragma once

#include <cmath>
#include <cstdint>

#include "hostkit/host_frame.h"

// A smooth texture of a few incommensurate sines, defined at real positions so
// that sub-pixel shifts are exact; values stay within 0 .. 255.
inline double Texture(double x, double y) {
  return 127.5 + 40.0 * std::sin(0.31 * x + 0.17 * y) + 35.0 * std::sin(0.23 * y - 0.11 * x + 1.0) +
         30.0 * std::cos(0.41 * x + 0.29 * y + 2.0) + 20.0 * std::sin(0.53 * y + 0.07 * x);
}

// A smooth texture shifted by (shift_x, shift_y) pixels, opaque unless told.
inline HostFrame TexturedFrame(int width, int height, double shift_x, double shift_y,
                               uint8_t alpha = 255) {
  HostFrame frame(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = x - shift_x;
      const double v = y - shift_y;
      const double value = 127.5 + 60.0 * std::sin(u * 0.31 + std::cos(v * 0.17) * 2.0) +
                           60.0 * std::cos(v * 0.23 - u * 0.05);
      const uint8_t grey = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
      PF_Pixel& p = frame.at(x, y);
      p.alpha = alpha;
      p.red = grey;
      p.green = static_cast<uint8_t>(255 - grey);
      p.blue = static_cast<uint8_t>((grey * 3) & 0xFF);
    }
  }
  return frame;
}
