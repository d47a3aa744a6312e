// Helpers shared by the flow tests: float images from functions, pixel access,
// a bit-exact comparison that names the first differing pixel, a recording
// progress reporter and a holder of scratch-pool slots.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "image/progress.h"
#include "image/scratch_pool.h"
#include "image/zo_image.h"
#include "tests/image/image_test_util.h"
#include "tests/support/moving_frames.h"
#include "tests/support/recording_reporter.h"

namespace flow_test {

using ::RecordingReporter;
using ::Texture;

inline float Get(const ZoImage& image, int x, int y, int c = 0) {
  float value;
  std::memcpy(&value, image.PixelAddress(x, y) + c * image.elem_size, sizeof value);
  return value;
}

inline void Set(ZoImage& image, int x, int y, int c, float value) {
  std::memcpy(image.PixelAddress(x, y) + c * image.elem_size, &value, sizeof value);
}

// Sets every element of a float image from f(x, y, c).
template <typename Function>
void FillWith(ZoImage& image, Function f) {
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      for (int c = 0; c < image.channels; ++c) Set(image, x, y, c, static_cast<float>(f(x, y, c)));
    }
  }
}

inline void FillUniform(ZoImage& image, uint32_t seed, float low, float high) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> value(low, high);
  FillWith(image, [&](int, int, int) { return value(generator); });
}

inline void CopyFloats(ZoImage& destination, const ZoImage& source) {
  FillWith(destination, [&](int x, int y, int c) { return Get(source, x, y, c); });
}

// Success when both float images hold the same bits everywhere.
inline ::testing::AssertionResult SameFloats(const ZoImage& a, const ZoImage& b) {
  if (a.width != b.width || a.height != b.height || a.channels != b.channels) {
    return ::testing::AssertionFailure() << "images differ in shape";
  }
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      for (int c = 0; c < a.channels; ++c) {
        const float va = Get(a, x, y, c);
        const float vb = Get(b, x, y, c);
        if (std::memcmp(&va, &vb, sizeof va) != 0) {
          return ::testing::AssertionFailure() << "first difference at (" << x << ", " << y
                                               << ") channel " << c << ": " << va << " vs " << vb;
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

using image_test::HeldScratch;

inline int FreeScratchSlots() {
  int free_slots = 0;
  for (int slot = 0; slot < ScratchPool::kSlotCount; ++slot) {
    free_slots += TheScratchPool()->in_use[slot] ? 0 : 1;
  }
  return free_slots;
}

}  // namespace flow_test
