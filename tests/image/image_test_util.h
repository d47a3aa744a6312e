// Helpers shared by the image library tests: deterministic pixel contents and a
// byte-exact comparison of two images that names the first differing pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/scratch_pool.h"
#include "image/zo_image.h"

namespace image_test {

// Fills every element byte of `image` with pseudo-random bytes (float images get
// finite values spread over a few hundred units, so conversions see fractions,
// negatives and values past 255).
inline void FillRandom(ZoImage& image, uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> value(-300.0f, 600.0f);
  for (int y = 0; y < image.height; ++y) {
    uint8_t* pixel = image.PixelAddress(0, y);
    const int elements = image.width * image.channels;
    for (int i = 0; i < elements; ++i) {
      uint8_t* element = pixel + static_cast<ptrdiff_t>(i) * image.elem_size;
      if (image.type == ZoFloat) {
        const float f = value(generator);
        std::memcpy(element, &f, sizeof f);
      } else {
        for (int b = 0; b < image.elem_size; ++b) element[b] = static_cast<uint8_t>(generator());
      }
    }
  }
}

// Success when every pixel of the two equally shaped images has the same bytes;
// otherwise names the first (x, y) that differs.
inline ::testing::AssertionResult SamePixels(const ZoImage& a, const ZoImage& b) {
  if (a.width != b.width || a.height != b.height || a.pixel_stride != b.pixel_stride) {
    return ::testing::AssertionFailure() << "images differ in shape";
  }
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (std::memcmp(a.PixelAddress(x, y), b.PixelAddress(x, y), a.pixel_stride) != 0) {
        return ::testing::AssertionFailure() << "first differing pixel at (" << x << ", " << y << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

inline uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Holds `count` scratch-pool slots for a scope, to run code against a pool with
// fewer free slots.
class HeldScratch {
 public:
  explicit HeldScratch(int count) {
    for (int i = 0; i < count; ++i) held_.push_back(AcquireScratch(1));
  }
  ~HeldScratch() {
    for (float* buffer : held_) ReleaseScratch(buffer);
  }
  HeldScratch(const HeldScratch&) = delete;
  HeldScratch& operator=(const HeldScratch&) = delete;

 private:
  std::vector<float*> held_;
};

}  // namespace image_test
