// The loops compiled for wide vector units against their portable copies: the
// same images through both, byte for byte.
#include "image/wide_vectors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "flow/pyramid_filters.h"
#include "image/gaussian_blur.h"
#include "image/zo_image.h"
#include "tests/image/image_test_util.h"
#include "tests/support/wide_vectors_fixture.h"
#include "tests/support/zo_image_copy.h"

namespace {

using WideVectorsTest = WideVectorsFixture;

// Values of every magnitude a stage meets, signs and fractions included.
std::unique_ptr<ZoImage> PatternImage(int width, int height, int channels, ZoDataType type) {
  std::unique_ptr<ZoImage> image(new ZoImage(width, height, channels, type, 0));
  uint32_t state = 12345u + static_cast<uint32_t>(width * 31 + height * 7 + channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::vector<float> values(static_cast<size_t>(channels));
      for (int c = 0; c < channels; ++c) {
        state = state * 1664525u + 1013904223u;
        const float unit = static_cast<float>(state >> 8) / 16777216.0f;
        values[c] = type == ZoFloat ? (unit - 0.4f) * 300.0f : unit * 255.0f;
      }
      image->WritePixel(x, y, values.data());
    }
  }
  return image;
}

// Runs `stage` on two copies of `image`, portable then wide; success when they agree.
::testing::AssertionResult CompareWideWithPortable(const ZoImage& image,
                                                   const std::function<void(ZoImage&)>& stage) {
  // The stage works in place, so each path needs its own copy of the untouched input.
  auto portable = CopyOf(image);
  auto wide = CopyOf(image);
  SetWideVectorsEnabled(false);
  stage(*portable);
  SetWideVectorsEnabled(true);
  stage(*wide);
  return image_test::SamePixels(*portable, *wide);
}

TEST_F(WideVectorsTest, GaussianBlurGivesThePortableBytes) {
  const struct {
    int width, height, channels;
    ZoDataType type;
    float radius;
  } cases[] = {
      {67, 45, 1, ZoFloat, 7.0f},   {300, 17, 2, ZoFloat, 5.0f}, {97, 131, 3, ZoFloat, 7.0f},
      {61, 40, 4, ZoUInt8, 3.5f},   {960, 9, 2, ZoFloat, 7.0f},  {33, 33, 3, ZoFloat, 15.0f},
      // Lines about as long as the kernel, where the ends' lanes are partly used.
      {13, 20, 2, ZoFloat, 7.0f},   {9, 30, 1, ZoFloat, 9.5f},   {130, 70, 5, ZoFloat, 64.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " x " +
                 std::to_string(c.channels) + ", radius " + std::to_string(c.radius));
    const auto image = PatternImage(c.width, c.height, c.channels, c.type);
    EXPECT_TRUE(CompareWideWithPortable(*image, [&](ZoImage& i) { GaussianBlur(i, c.radius); }));
  }
}

TEST_F(WideVectorsTest, ReduceByTwoFromGivesThePortableBytes) {
  // Widths and heights odd and even, down to rows whose every output is cut off.
  const struct {
    int width, height;
  } cases[] = {{2, 2}, {5, 4}, {6, 7}, {67, 45}, {1920, 9}, {40, 300}, {35, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const auto source = PatternImage(c.width, c.height, 1, ZoFloat);
    const auto reduced = PatternImage(c.width / 2, c.height / 2, 1, ZoFloat);
    EXPECT_TRUE(
        CompareWideWithPortable(*reduced, [&](ZoImage& i) { ReduceByTwoFrom(*source, i); }));
  }
}

TEST_F(WideVectorsTest, PyramidSmoothGivesThePortableBytes) {
  // Sizes go down to a single pixel and a single row. An odd width such as 67 is no multiple of 4,
  // 8 or 16, so a loop taking that many pixels at a time has a remainder to handle.
  const struct {
    int width, height;
  } cases[] = {{1, 1}, {3, 2}, {5, 5}, {67, 45}, {961, 17}, {16, 300}, {33, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const auto image = PatternImage(c.width, c.height, 1, ZoFloat);
    EXPECT_TRUE(CompareWideWithPortable(*image, [](ZoImage& i) { PyramidSmooth(i); }));
  }
}

}  // namespace
