// Bilinear sampling of source frames (SampleBilinear4UChar) and of flow fields
// (the low-quality reader path and the direct float path against
// ZoImage::SampleBilinear).
#include <gtest/gtest.h>

#include <random>

#include "blur/flow_motion_blur.h"
#include "blur/flow_sampling.h"
#include "blur_test_util.h"

namespace {

using blur_test::MakeFlow;
using blur_test::MakeFrame;
using blur_test::Rgba;
using blur_test::SetPixel;

// A 3 x 2 frame; channel k of pixel (x, y) is 10 * (x + 3 * y) + k.
std::unique_ptr<ZoImage> MakeGradedFrame(int bottom_up) {
  auto frame = MakeFrame(3, 2, bottom_up);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const uint8_t base = static_cast<uint8_t>(10 * (x + 3 * y));
      SetPixel(*frame, x, y, Rgba{base, uint8_t(base + 1), uint8_t(base + 2), uint8_t(base + 3)});
    }
  }
  return frame;
}

TEST(SampleBilinear4UChar, InterpolatesAndClampsAtTheLastColumnAndRow) {
  const struct {
    float x, y;
    float channel0;
  } cases[] = {
      {0.0f, 0.0f, 0.0f},   {1.0f, 1.0f, 40.0f},  {0.5f, 0.0f, 5.0f},  {0.5f, 0.5f, 20.0f},
      {2.0f, 0.0f, 20.0f},  {2.5f, 0.0f, 20.0f},  {2.0f, 1.0f, 50.0f}, {9.0f, 7.0f, 50.0f},
      {1.25f, 1.5f, 42.5f}, {-0.5f, 0.0f, -5.0f},  // x in (-1, 0) extrapolates
  };
  for (int bottom_up = 0; bottom_up <= 1; ++bottom_up) {
    auto frame = MakeGradedFrame(bottom_up);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ") bottom_up " << bottom_up);
      float result[4];
      SampleBilinear4UChar(*frame, c.x, c.y, frame->max_x, frame->max_y, result);
      for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(c.channel0 + float(k), result[k]);
    }
  }
}

TEST(SampleBilinear4UChar, SinglePixelAxesReadOnlyThatColumnOrRow) {
  // A one-column frame (max_x 0) and a one-row frame (max_y 0): the clamp uses
  // the single column or row instead of the one before it.
  auto column = MakeFrame(1, 2);
  SetPixel(*column, 0, 0, Rgba{10, 10, 10, 10});
  SetPixel(*column, 0, 1, Rgba{30, 30, 30, 30});
  auto row = MakeFrame(2, 1);
  SetPixel(*row, 0, 0, Rgba{10, 10, 10, 10});
  SetPixel(*row, 1, 0, Rgba{30, 30, 30, 30});
  float result[4];
  SampleBilinear4UChar(*column, 0.7f, 0.25f, column->max_x, column->max_y, result);
  EXPECT_FLOAT_EQ(15.0f, result[0]);
  SampleBilinear4UChar(*row, 0.25f, 0.7f, row->max_x, row->max_y, result);
  EXPECT_FLOAT_EQ(15.0f, result[0]);
  auto single = MakeFrame(1, 1);
  SetPixel(*single, 0, 0, Rgba{1, 2, 3, 4});
  SampleBilinear4UChar(*single, 0.5f, 0.5f, 0, 0, result);
  EXPECT_FLOAT_EQ(4.0f, result[3]);
}

TEST(SampleBilinear4UChar, PositionsOutsideTheRuleStayInsideTheImage) {
  auto frame = MakeGradedFrame(0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float cases[][2] = {{-5.0f, 0.0f}, {nan, nan}, {0.0f, -1.0f}, {1e30f, -1e30f}};
  for (const auto& c : cases) {
    float result[4];
    // Also a wrong max_x: never beyond the image's own last column.
    SampleBilinear4UChar(*frame, c[0], c[1], 99, frame->max_y, result);
    for (int k = 0; k < 4; ++k) {
      EXPECT_GE(result[k], 0.0f);
      EXPECT_LE(result[k], 53.0f);
    }
  }
}

// Flow positions where the bilinear rule matters: integers, fractions, the last
// column and row (clamped) and random points.
std::vector<std::pair<float, float>> FlowPositions(const ZoImage& flow, uint32_t seed) {
  std::vector<std::pair<float, float>> positions = {
      {0.0f, 0.0f},
      {0.5f, 0.25f},
      {float(flow.max_x), float(flow.max_y)},
      {float(flow.max_x) - 0.5f, float(flow.max_y) + 0.5f},
      {float(flow.width) - 0.001f, 0.0f}};
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> fx(0.0f, float(flow.width) - 0.0001f);
  std::uniform_real_distribution<float> fy(0.0f, float(flow.height) - 0.0001f);
  for (int i = 0; i < 200; ++i) positions.emplace_back(fx(generator), fy(generator));
  return positions;
}

TEST(FlowSampling, ReaderAndDirectPathsMatchSampleBilinear) {
  const struct {
    int width, height, bottom_up;
  } shapes[] = {{7, 5, 0}, {7, 5, 1}, {2, 2, 0}, {1, 4, 0}, {4, 1, 1}, {1, 1, 0}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(testing::Message() << shape.width << " x " << shape.height << " bottom_up "
                                    << shape.bottom_up);
    auto flow = MakeFlow(shape.width, shape.height, shape.bottom_up);
    blur_test::FillFlowRandom(*flow, 30.0f, 11u + shape.width);
    for (const auto& position : FlowPositions(*flow, 5u)) {
      float expected[2], through_reader[2], direct[2];
      flow->SampleBilinear(position.first, position.second, expected);
      SampleFlowThroughReader(*flow, position.first, position.second, through_reader);
      SampleFlowDirect(*flow, position.first, position.second, direct);
      for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(expected[c], through_reader[c]) << "at " << position.first << ", " << position.second;
        EXPECT_EQ(expected[c], direct[c]) << "at " << position.first << ", " << position.second;
      }
    }
  }
}

}  // namespace
