// Helpers of the motion blur tests: frames and flow fields with chosen or
// pseudo-random contents, pans whose paths end just past an edge, a byte-exact image comparison naming the first
// differing pixel, and a progress reporter that records every fraction.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "image/progress.h"
#include "image/zo_image.h"
#include "tests/support/recording_reporter.h"

namespace blur_test {

using ::RecordingReporter;

struct Rgba {
  uint8_t c0, c1, c2, c3;
};

inline std::unique_ptr<ZoImage> MakeFrame(int width, int height, int bottom_up = 0) {
  return std::make_unique<ZoImage>(width, height, 4, ZoUInt8, bottom_up);
}

inline std::unique_ptr<ZoImage> MakeFlow(int width, int height, int bottom_up = 0) {
  return std::make_unique<ZoImage>(width, height, 2, ZoFloat, bottom_up);
}

inline void SetPixel(ZoImage& frame, int x, int y, Rgba value) {
  uint8_t* p = frame.PixelAddress(x, y);
  p[0] = value.c0;
  p[1] = value.c1;
  p[2] = value.c2;
  p[3] = value.c3;
}

inline Rgba GetPixel(const ZoImage& frame, int x, int y) {
  const uint8_t* p = frame.PixelAddress(x, y);
  return Rgba{p[0], p[1], p[2], p[3]};
}

inline void FillFrame(ZoImage& frame, Rgba value) {
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) SetPixel(frame, x, y, value);
  }
}

// Every channel of pixel (x, y) set to value_of_column[x].
inline void FillColumns(ZoImage& frame, const std::vector<uint8_t>& value_of_column) {
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const uint8_t v = value_of_column[x];
      SetPixel(frame, x, y, Rgba{v, v, v, v});
    }
  }
}

inline void FillFrameRandom(ZoImage& frame, uint32_t seed) {
  std::mt19937 generator(seed);
  for (int y = 0; y < frame.height; ++y) {
    uint8_t* p = frame.PixelAddress(0, y);
    for (int i = 0; i < frame.width * 4; ++i) p[i] = static_cast<uint8_t>(generator());
  }
}

inline void SetVector(ZoImage& flow, int x, int y, float u, float v) {
  const float uv[2] = {u, v};
  std::memcpy(flow.PixelAddress(x, y), uv, sizeof uv);
}

inline void FillFlow(ZoImage& flow, float u, float v) {
  for (int y = 0; y < flow.height; ++y) {
    for (int x = 0; x < flow.width; ++x) SetVector(flow, x, y, u, v);
  }
}

// Vectors with both components uniform in [-limit, limit] flow pixels.
inline void FillFlowRandom(ZoImage& flow, float limit, uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> component(-limit, limit);
  for (int y = 0; y < flow.height; ++y) {
    for (int x = 0; x < flow.width; ++x) {
      const float u = component(generator);
      SetVector(flow, x, y, u, component(generator));
    }
  }
}

// Uniform pans over frames of every width modulo a group of lanes (40 .. 47
// pixels, 11 high), with vectors whose half paths take steps of about a pixel,
// along each axis and diagonally: for some pixels of every group of lanes the
// path ends a step or two past an edge. `visit(source, flow)` sees each frame
// of pseudo-random pixels under each pan, the flow the frame's size.
template <class Visit>
void ForEachPanEndingNearAnEdge(Visit visit) {
  const float pans[][2] = {{5.5f, 0.0f},   {-6.25f, 0.0f}, {0.0f, 7.0f},  {0.0f, -4.75f},
                           {9.75f, 3.1f},  {-13.1f, 2.2f}, {2.6f, -8.3f}, {-3.3f, -3.3f}};
  constexpr int kHeight = 11;
  for (int width = 40; width < 48; ++width) {
    auto source = MakeFrame(width, kHeight);
    FillFrameRandom(*source, 900u + static_cast<uint32_t>(width));
    for (const auto& pan : pans) {
      SCOPED_TRACE(testing::Message() << width << " pixels wide, pan (" << pan[0] << ", "
                                      << pan[1] << ")");
      auto flow = MakeFlow(width, kHeight);
      FillFlow(*flow, pan[0], pan[1]);
      visit(*source, *flow);
    }
  }
}

// Success when both frames hold the same bytes; otherwise names the first (x, y)
// that differs and both values.
inline ::testing::AssertionResult SameFrames(const ZoImage& expected, const ZoImage& actual) {
  if (expected.width != actual.width || expected.height != actual.height ||
      expected.pixel_stride != actual.pixel_stride) {
    return ::testing::AssertionFailure() << "frames differ in shape";
  }
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      const uint8_t* e = expected.PixelAddress(x, y);
      const uint8_t* a = actual.PixelAddress(x, y);
      if (std::memcmp(e, a, expected.pixel_stride) != 0) {
        auto failure = ::testing::AssertionFailure();
        failure << "first differing pixel at (" << x << ", " << y << "): expected";
        for (int k = 0; k < expected.pixel_stride; ++k) failure << " " << int(e[k]);
        failure << ", actual";
        for (int k = 0; k < expected.pixel_stride; ++k) failure << " " << int(a[k]);
        return failure;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

inline void ExpectPixel(const ZoImage& frame, int x, int y, Rgba expected) {
  const Rgba actual = GetPixel(frame, x, y);
  EXPECT_EQ(int(expected.c0), int(actual.c0)) << "channel 0 at (" << x << ", " << y << ")";
  EXPECT_EQ(int(expected.c1), int(actual.c1)) << "channel 1 at (" << x << ", " << y << ")";
  EXPECT_EQ(int(expected.c2), int(actual.c2)) << "channel 2 at (" << x << ", " << y << ")";
  EXPECT_EQ(int(expected.c3), int(actual.c3)) << "channel 3 at (" << x << ", " << y << ")";
}

// Installs a RecordingReporter for the test's lifetime.
class RecordedProgressTest : public ::testing::Test {
 protected:
  void SetUp() override { SetProgressReporter(&progress_); }
  void TearDown() override { SetProgressReporter(nullptr); }
  RecordingReporter progress_;
};

}  // namespace blur_test
