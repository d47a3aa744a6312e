// The fast ZoFlowMotionBlur against the plain reference path, byte for byte, on
// pseudo-random frames and flows of many shapes, orientations and row paddings;
// and, on frames of several tiles, with long and short paths, transparent
// areas and odd sizes, at every thread count with both the portable and the
// wide vector lanes; and pans whose paths end just past an edge.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "blur/flow_motion_blur.h"
#include "blur/motion_blur_reference.h"
#include "blur_test_util.h"
#include "image/wide_vectors.h"
#include "image/worker_threads.h"

namespace {

// A 4-channel byte frame wrapping its own memory with `padding` spare bytes at
// the end of every row.
class PaddedFrame {
 public:
  PaddedFrame(int width, int height, int padding, int bottom_up)
      : bytes_(static_cast<size_t>(width * 4 + padding) * height + 1),
        image_(bytes_.data(), width, height, width * 4 + padding, 4, ZoUInt8, bottom_up) {}
  ZoImage& image() { return image_; }

 private:
  std::vector<uint8_t> bytes_;
  ZoImage image_;
};

struct Shape {
  int width, height;            // frame
  int flow_width, flow_height;  // flow
  float flow_limit;             // largest flow component, flow pixels
  float amount;
  int padding;
  int bottom_up;  // applied to the source, the output and the flow
};

// Non-finite and far too long vectors, and a long finite one (the reference walks
// all of its samples, so it stays moderate).
void SprinkleNonFinite(ZoImage& flow) {
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), 1e20f, -3e4f};
  int i = 0;
  for (int y = 0; y < flow.height; y += 3) {
    for (int x = (y / 3) % 4; x < flow.width; x += 5) {
      blur_test::SetVector(flow, x, y, specials[i % 4], 1.0f);
      ++i;
    }
  }
}

TEST(FastBlurMatchesReference, OnRandomFramesAndFlows) {
  const Shape shapes[] = {
      {64, 48, 32, 24, 8.0f, 1.0f, 0, 0},    // half size, ordinary vectors
      {64, 48, 16, 12, 4.0f, 2.5f, 12, 1},   // quarter size, bottom-up, padded rows
      {721, 5, 360, 2, 6.0f, 1.0f, 0, 0},    // size not a multiple of the flow
      {40, 30, 20, 15, 40.0f, 1.0f, 4, 0},   // long paths that leave the frame
      {33, 17, 8, 4, 3.0f, 10.0f, 0, 1},     // largest amount
      {25, 19, 12, 9, 5.0f, 0.3f, 0, 0},     // short vectors, many under 1 pixel
      {1, 9, 1, 4, 4.0f, 1.0f, 0, 0},        // one-column frame and flow
      {9, 1, 4, 1, 4.0f, 1.0f, 8, 1},        // one-row frame and flow
      {5, 5, 1, 1, 2.0f, 1.0f, 0, 0},        // one-pixel flow
      {1, 1, 1, 1, 3.0f, 1.0f, 0, 0},        // one-pixel frame
      {16, 12, 16, 12, 3.0f, -1.0f, 0, 0},   // negative amount
  };
  uint32_t seed = 100;
  for (const Shape& s : shapes) {
    for (int quality : {1, 0}) {
      for (bool non_finite : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << s.width << " x " << s.height << " frame, " << s.flow_width << " x "
                     << s.flow_height << " flow, amount " << s.amount << ", quality " << quality
                     << (non_finite ? ", non-finite vectors" : ""));
        PaddedFrame source(s.width, s.height, s.padding, s.bottom_up);
        blur_test::FillFrameRandom(source.image(), ++seed);
        auto flow = blur_test::MakeFlow(s.flow_width, s.flow_height, s.bottom_up);
        blur_test::FillFlowRandom(*flow, s.flow_limit, ++seed);
        if (non_finite) SprinkleNonFinite(*flow);
        PaddedFrame fast(s.width, s.height, s.padding, s.bottom_up);
        PaddedFrame reference(s.width, s.height, s.padding, s.bottom_up);
        ZoFlowMotionBlur(fast.image(), source.image(), *flow, s.amount, quality);
        ZoFlowMotionBlurReference(reference.image(), source.image(), *flow, s.amount, quality);
        EXPECT_TRUE(blur_test::SameFrames(reference.image(), fast.image()));
        if (!non_finite && s.width > 1 && s.height > 1 && s.amount >= 1.0f) {
          EXPECT_FALSE(blur_test::SameFrames(source.image(), fast.image())) << "nothing blurred";
        }
      }
    }
  }
}

// Transparent areas: a band of pixels whose channel 0 is 0 with random colour,
// and a band that is 0 in every channel, as a premultiplied frame holds.
void ClearAlphaBands(ZoImage& frame) {
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      uint8_t* p = frame.PixelAddress(x, y);
      const int band = (x + 2 * y) / 23 % 4;
      if (band == 1) p[0] = 0;
      if (band == 2) p[0] = p[1] = p[2] = p[3] = 0;
    }
  }
}

class FastBlurAtEveryThreadCount : public ::testing::Test {
 protected:
  void SetUp() override { was_wide_ = WideVectorsEnabled(); }
  void TearDown() override {
    SetWideVectorsEnabled(was_wide_);
    StopWorkerThreads();
  }

 private:
  bool was_wide_ = false;
};

// A pan that speeds up slowly across the frame, up to `limit` flow pixels: the
// paths of neighbouring pixels run side by side for many samples, then drift
// apart.
void FillFlowSmooth(ZoImage& flow, float limit) {
  for (int y = 0; y < flow.height; ++y) {
    for (int x = 0; x < flow.width; ++x) {
      const float u = limit * (0.5f + 0.5f * static_cast<float>(x) / static_cast<float>(flow.width));
      blur_test::SetVector(flow, x, y, u, 0.1f * u + 0.002f * static_cast<float>(y));
    }
  }
}

TEST_F(FastBlurAtEveryThreadCount, MatchesTheReference) {
  struct TiledShape : Shape {
    bool smooth;  // a smooth pan instead of random vectors
  };
  const TiledShape shapes[] = {
      {{301, 47, 151, 24, 30.0f, 1.0f, 0, 0}, false},   // long paths across tiles, over the edges
      {{300, 40, 75, 10, 3.0f, 2.0f, 20, 1}, false},    // short paths, bottom-up, padded rows
      {{257, 35, 129, 18, 0.3f, 1.0f, 0, 0}, false},    // mostly under one pixel
      {{129, 33, 65, 17, 12.0f, 10.0f, 4, 0}, false},   // very long paths, odd sizes
      {{3, 70, 2, 35, 20.0f, 1.0f, 0, 1}, false},       // narrower than a group of lanes
      {{283, 41, 142, 21, 25.0f, 1.0f, 0, 0}, true},    // a pan: lanes side by side
      {{200, 30, 100, 15, 12.0f, 1.5f, 12, 1}, true},   // the same bottom-up, padded
  };
  const int thread_counts[] = {1, 2, 3, 8, 15};
  uint32_t seed = 500;
  for (const TiledShape& s : shapes) {
    PaddedFrame source(s.width, s.height, s.padding, s.bottom_up);
    blur_test::FillFrameRandom(source.image(), ++seed);
    ClearAlphaBands(source.image());
    auto flow = blur_test::MakeFlow(s.flow_width, s.flow_height, s.bottom_up);
    blur_test::FillFlowRandom(*flow, s.flow_limit, ++seed);
    if (s.smooth) FillFlowSmooth(*flow, s.flow_limit);
    for (int quality : {1, 0}) {
      StopWorkerThreads();
      PaddedFrame reference(s.width, s.height, s.padding, s.bottom_up);
      ZoFlowMotionBlurReference(reference.image(), source.image(), *flow, s.amount, quality);
      for (bool wide : {false, true}) {
        if (wide && !WideVectorsAvailable()) continue;
        SetWideVectorsEnabled(wide);
        for (int threads : thread_counts) {
          SCOPED_TRACE(testing::Message()
                       << s.width << " x " << s.height << " frame, " << s.flow_width << " x "
                       << s.flow_height << " flow, amount " << s.amount << ", quality "
                       << quality << (wide ? ", wide" : ", portable") << ", " << threads
                       << " threads");
          StartWorkerThreads(threads);
          PaddedFrame fast(s.width, s.height, s.padding, s.bottom_up);
          ZoFlowMotionBlur(fast.image(), source.image(), *flow, s.amount, quality);
          EXPECT_TRUE(blur_test::SameFrames(reference.image(), fast.image()));
        }
      }
    }
  }
}

// Paths that end a step or two past an edge: the fast paths must find each
// lane's last point exactly, or they take points past the edge that the
// reference does not.
TEST_F(FastBlurAtEveryThreadCount, PathsEndingJustPastAnEdgeMatchTheReference) {
  blur_test::ForEachPanEndingNearAnEdge([](const ZoImage& source, const ZoImage& flow) {
    for (int quality : {1, 0}) {
      auto reference = blur_test::MakeFrame(source.width, source.height);
      ZoFlowMotionBlurReference(*reference, source, flow, 1.0f, quality);
      for (bool wide : {false, true}) {
        if (wide && !WideVectorsAvailable()) continue;
        SetWideVectorsEnabled(wide);
        SCOPED_TRACE(testing::Message() << "quality " << quality << (wide ? ", wide" : ", portable"));
        auto fast = blur_test::MakeFrame(source.width, source.height);
        ZoFlowMotionBlur(*fast, source, flow, 1.0f, quality);
        EXPECT_TRUE(blur_test::SameFrames(*reference, *fast));
      }
    }
  });
}

}  // namespace
