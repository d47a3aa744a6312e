// The midpoint blur: its samples sit at the midpoints of equal parts of the path,
// it counts what the classic blur counts, and it keeps the classic blur's rules
// for short vectors, edges and threads.
#include <gtest/gtest.h>

#include <vector>

#include "blur/flow_motion_blur.h"
#include "blur/midpoint_blur.h"
#include "blur_test_util.h"
#include "image/worker_threads.h"

namespace {

using blur_test::FillFlow;
using blur_test::MakeFlow;
using blur_test::MakeFrame;

TEST(MidpointBlur, FractionsAreTheMidpointsOfEqualParts) {
  const struct {
    int index, count;
    float fraction;
  } cases[] = {{0, 1, 0.0f}, {0, 3, -1.0f / 3.0f}, {1, 3, 0.0f}, {2, 3, 1.0f / 3.0f},
               {0, 5, -0.4f}, {4, 5, 0.4f},        {0, 4, -0.375f}, {3, 4, 0.375f}};
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(c.fraction, MidpointFraction(c.index, c.count)) << c.index << " of " << c.count;
  }
}

// A bright column in a black frame, blurred horizontally by an odd whole length
// L at high quality: the L samples fall one pixel apart on the pixels themselves,
// so each pixel is the box mean of the L pixels around it. The classic blur's
// samples reach the path's ends and smear the column over a longer span.
TEST(MidpointBlur, AnOddWholeLengthIsABoxOfThatManyPixels) {
  for (int length : {3, 5, 9}) {
    SCOPED_TRACE(length);
    const int width = 32, bright = 16;
    auto source = MakeFrame(width, 4);
    std::vector<uint8_t> columns(width, 0);
    columns[bright] = 255;
    blur_test::FillColumns(*source, columns);
    auto flow = MakeFlow(width / 2, 2);
    FillFlow(*flow, length / 2.0f, 0.0f);  // two frame pixels per flow pixel
    auto midpoint = MakeFrame(width, 4), classic = MakeFrame(width, 4);
    ZoMidpointMotionBlur(*midpoint, *source, *flow, 1.0f, 1);
    ZoFlowMotionBlur(*classic, *source, *flow, 1.0f, 1);
    const int reach = length / 2;
    const uint8_t share = static_cast<uint8_t>(255.0f / length + 0.5f);
    for (int x = 0; x < width; ++x) {
      const uint8_t expected = (x >= bright - reach && x <= bright + reach) ? share : 0;
      blur_test::ExpectPixel(*midpoint, x, 1, {expected, expected, expected, expected});
    }
    EXPECT_NE(0, blur_test::GetPixel(*classic, bright + reach + 1, 1).c1);
  }
}

TEST(MidpointBlur, KeepsTheClassicRulesForStillAndShortMotion) {
  auto source = MakeFrame(24, 16);
  blur_test::FillFrameRandom(*source, 7);
  const struct {
    float flow;  // flow pixels, horizontal
    int high_quality;
  } cases[] = {{0.0f, 1}, {0.0f, 0}, {0.2f, 0}};  // still; under one frame pixel at low
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flow << " high " << c.high_quality);
    auto flow = MakeFlow(12, 8);
    FillFlow(*flow, c.flow, 0.0f);
    auto output = MakeFrame(24, 16);
    ZoMidpointMotionBlur(*output, *source, *flow, 1.0f, c.high_quality);
    EXPECT_TRUE(blur_test::SameFrames(*source, *output));
  }
}

class MidpointBlurThreads : public ::testing::Test {
 protected:
  void TearDown() override { StopWorkerThreads(); }
};

// Rows go to the worker threads in bands; every count gives the bytes of one.
TEST_F(MidpointBlurThreads, SameBytesAtEveryThreadCount) {
  auto source = MakeFrame(97, 61);
  blur_test::FillFrameRandom(*source, 11);
  auto flow = MakeFlow(48, 30);
  blur_test::FillFlowRandom(*flow, 6.0f, 12);
  for (int high_quality : {1, 0}) {
    SCOPED_TRACE(high_quality);
    StartWorkerThreads(1);
    auto single = MakeFrame(97, 61);
    ZoMidpointMotionBlur(*single, *source, *flow, 1.5f, high_quality);
    for (int threads : {2, 3, 8}) {
      SCOPED_TRACE(threads);
      StartWorkerThreads(threads);
      auto output = MakeFrame(97, 61);
      ZoMidpointMotionBlur(*output, *source, *flow, 1.5f, high_quality);
      EXPECT_TRUE(blur_test::SameFrames(*single, *output));
    }
  }
}

}  // namespace
