// Clips for the link's tests: a texture moving by a known step, with each
// frame's number drawn into a corner as a row of black and white squares, so
// that a frame blurred against a wrong neighbour differs from the right one.
#pragma once

#include <cstdint>
#include <vector>

#include "hostkit/host_frame.h"
#include "tests/support/moving_frames.h"

// Frame `number` of the clip: the texture shifted by number x (2, 1) pixels,
// opaque, its number in 8 squares of 4 x 4 pixels at the top left (bit 0 first).
inline HostFrame NumberedFrame(int width, int height, int number) {
  HostFrame frame = TexturedFrame(width, height, 2.0 * number, 1.0 * number);
  constexpr int kSquare = 4, kBits = 8;
  for (int bit = 0; bit < kBits; ++bit) {
    const uint8_t value = ((number >> bit) & 1) != 0 ? 255 : 0;
    for (int y = 0; y < kSquare && y < height; ++y) {
      for (int x = bit * kSquare; x < (bit + 1) * kSquare && x < width; ++x)
        frame.at(x, y) = PF_Pixel{255, value, value, value};
    }
  }
  return frame;
}

inline std::vector<HostFrame> NumberedClip(int width, int height, int count) {
  std::vector<HostFrame> clip;
  for (int number = 0; number < count; ++number) clip.push_back(NumberedFrame(width, height, number));
  return clip;
}

// A frame's pixels in MLT's order (red, green, blue, alpha), rows packed.
inline std::vector<uint8_t> RgbaOf(const HostFrame& frame) {
  std::vector<uint8_t> rgba;
  rgba.reserve(static_cast<size_t>(frame.width()) * frame.height() * 4u);
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      const PF_Pixel& p = frame.at(x, y);
      rgba.insert(rgba.end(), {p.red, p.green, p.blue, p.alpha});
    }
  }
  return rgba;
}
