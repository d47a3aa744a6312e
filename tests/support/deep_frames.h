// Deep frames for tests (4 ZoFloat channels a pixel): made, filled, read, and
// compared bit for bit naming the first (x, y, channel) that differs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

#include "image/zo_image.h"

namespace deep_test {

inline std::unique_ptr<ZoImage> MakeDeep(int width, int height, int bottom_up = 0) {
  return std::make_unique<ZoImage>(width, height, 4, ZoFloat, bottom_up);
}

// Reads nothing about the frame's shape: the cast holds only for a ZoFloat frame of four channels,
// where indices 0 to 3 stay within the pixel. Row order is left to PixelAddress, and the pointer
// is writable even from a const frame.
inline float* DeepPixel(const ZoImage& frame, int x, int y) {
  return reinterpret_cast<float*>(frame.PixelAddress(x, y));
}

inline void FillDeep(ZoImage& frame, const float argb[4]) {
  // 16 bytes are four 4-byte floats, copied as bits.
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) std::memcpy(DeepPixel(frame, x, y), argb, 16);
}

// Every channel uniform in [low, high].
inline void FillDeepRandom(ZoImage& frame, float low, float high, uint32_t seed) {
  // The generator is seeded afresh on each call, so within one build the same seed, size and range
  // give the same values.
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> value(low, high);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x)
      for (int k = 0; k < 4; ++k) DeepPixel(frame, x, y)[k] = value(generator);
}

inline ::testing::AssertionResult SameDeepFrames(const ZoImage& expected, const ZoImage& actual) {
  // Shape comes first because the loops read both frames with one set of coordinates as four
  // floats a pixel. Row direction is not compared.
  if (expected.width != actual.width || expected.height != actual.height ||
      expected.channels != 4 || actual.channels != 4 || expected.type != ZoFloat ||
      actual.type != ZoFloat) {
    return ::testing::AssertionFailure() << "frames differ in shape";
  }
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      for (int k = 0; k < 4; ++k) {
        const float e = DeepPixel(expected, x, y)[k];
        const float a = DeepPixel(actual, x, y)[k];
        // Bits rather than ==: 0.0 and -0.0 differ here, while two NaNs of the same bits match.
        // Values differing only in their last bits may print alike in the message.
        if (std::memcmp(&e, &a, sizeof e) != 0) {
          return ::testing::AssertionFailure()
                 << "first difference at (" << x << ", " << y << ") channel " << k
                 << ": expected " << e << ", actual " << a;
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace deep_test
