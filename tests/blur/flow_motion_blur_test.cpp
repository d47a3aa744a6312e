// Behaviour of ZoFlowMotionBlur on small frames whose expected pixels can be
// worked out by hand.
#include "blur/flow_motion_blur.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "blur/motion_blur_math.h"
#include "blur_test_util.h"

namespace {

using blur_test::ExpectPixel;
using blur_test::FillFlow;
using blur_test::FillFrame;
using blur_test::FillFrameRandom;
using blur_test::GetPixel;
using blur_test::MakeFlow;
using blur_test::MakeFrame;
using blur_test::Rgba;
using blur_test::SameFrames;

// Quality 1 selects the high path. The low path is requested with 0, though other values than 1
// select it too.
constexpr int kHigh = 1;
constexpr int kLow = 0;

// The inherited progress_ keeps in fractions what the blur reports while a test runs. The list
// grows across calls, so a test that makes several calls must clear it between them to check each
// one alone.
class FlowMotionBlurTest : public blur_test::RecordedProgressTest {};

// Negative zero is tried as well because it compares equal to zero but has a different bit
// pattern, so a check on the bits would miss it.
TEST_F(FlowMotionBlurTest, AmountZeroCopiesTheSourceAndReportsNothing) {
  auto source = MakeFrame(13, 7);
  FillFrameRandom(*source, 1);
  auto flow = MakeFlow(6, 3);
  blur_test::FillFlowRandom(*flow, 5.0f, 2);
  for (int quality : {kHigh, kLow}) {
    for (float amount : {0.0f, -0.0f}) {
      auto output = MakeFrame(13, 7);
      // The output starts with a known wrong colour, so a call that returned without writing would
      // not pass as a copy.
      FillFrame(*output, Rgba{9, 9, 9, 9});
      ZoFlowMotionBlur(*output, *source, *flow, amount, quality);
      EXPECT_TRUE(SameFrames(*source, *output)) << "quality " << quality;
    }
  }
  // No call above clears the list, so a single report from any of the four would show here.
  EXPECT_TRUE(progress_.fractions.empty());
}

// Quality is compared with exactly 1, not tested for being non-zero. The value 0x10001 has 1 in
// its low 16 bits, so it would also catch a narrowing of the argument before the comparison.
TEST_F(FlowMotionBlurTest, OnlyQualityOneSelectsTheHighQualityPath) {
  auto source = MakeFrame(20, 10);
  FillFrameRandom(*source, 3);
  auto flow = MakeFlow(10, 5);
  blur_test::FillFlowRandom(*flow, 3.0f, 4);
  auto low = MakeFrame(20, 10);
  ZoFlowMotionBlur(*low, *source, *flow, 1.0f, 0);
  for (int quality : {2, -1, 7, 0x10001}) {
    auto output = MakeFrame(20, 10);
    ZoFlowMotionBlur(*output, *source, *flow, 1.0f, quality);
    EXPECT_TRUE(SameFrames(*low, *output)) << "quality " << quality;
  }
  auto high = MakeFrame(20, 10);
  ZoFlowMotionBlur(*high, *source, *flow, 1.0f, 1);
  // Without this difference the comparisons above would prove nothing, since either path would
  // give the same bytes.
  EXPECT_FALSE(SameFrames(*low, *high));
}

// The amount is 3, so this is not the plain copy of amount 0: each sample of a zero-length path
// lands on the pixel itself, and the mean must round back to the same byte.
TEST_F(FlowMotionBlurTest, ZeroFlowInHighQualityLeavesEveryPixel) {
  auto source = MakeFrame(17, 9);
  FillFrameRandom(*source, 5);  // includes pixels of channel 0 zero
  auto flow = MakeFlow(8, 4);
  FillFlow(*flow, 0.0f, 0.0f);
  auto output = MakeFrame(17, 9);
  ZoFlowMotionBlur(*output, *source, *flow, 3.0f, kHigh);
  EXPECT_TRUE(SameFrames(*source, *output));
}

// Paths near the edges lose samples, so the frame stays uniform only if the sum is divided by the
// number of samples used. Weighting by channel 0 would lose the colour of {0, 200, 100, 50}.
TEST_F(FlowMotionBlurTest, StraightAlphaColourOfAlphaZeroIsAveragedNotSummed) {
  // A uniform frame stays uniform in both qualities, also when channel 0 (alpha)
  // is zero and the colour is not.
  for (int quality : {kHigh, kLow}) {
    for (Rgba colour : {Rgba{0, 200, 100, 50}, Rgba{0, 0, 0, 0}, Rgba{255, 1, 2, 3}}) {
      auto source = MakeFrame(12, 8);
      FillFrame(*source, colour);
      auto flow = MakeFlow(6, 4);
      blur_test::FillFlowRandom(*flow, 4.0f, 6);
      auto output = MakeFrame(12, 8);
      ZoFlowMotionBlur(*output, *source, *flow, 1.0f, quality);
      EXPECT_TRUE(SameFrames(*source, *output)) << "quality " << quality;
    }
  }
}

// The limit is inclusive: a length of exactly 1 blurs, while 0.99 keeps the pixel.
TEST_F(FlowMotionBlurTest, LowQualityKeepsPixelsMovingLessThanOneFramePixel) {
  const struct {
    float length;  // frame pixels
    bool changed;
  } cases[] = {{0.0f, false}, {0.5f, false}, {0.99f, false}, {1.0f, true}, {1.5f, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    auto source = MakeFrame(10, 6);
    FillFrameRandom(*source, 7);
    auto flow = MakeFlow(5, 3);                  // two frame pixels per flow pixel
    // The flow is half the frame's size, so the blur doubles the vector again: 0.99 is stored as
    // 0.495 and comes back as 0.99 frame pixels.
    FillFlow(*flow, 0.0f, c.length / 2.0f);
    auto output = MakeFrame(10, 6);
    ZoFlowMotionBlur(*output, *source, *flow, 1.0f, kLow);
    EXPECT_EQ(!c.changed, static_cast<bool>(SameFrames(*source, *output)));
  }
}

// Frames of one varying axis: `values` along x (a row frame) or y (a column
// frame), every channel equal; the other axis is `across` pixels long. The flow
// has the frame's size, so with amount 1 a flow vector is a frame vector.
struct EdgeCase {
  const char* what;
  int quality;
  int position;  // of the pixel examined along the axis
  // The path is centred on the pixel, so a vector of 4 reaches 2 pixels to each side.
  float vector;  // its blur vector along the axis
  int expected;
};

// Values do not change across the axis, so a blur along the axis must give the same result at
// every position across it.
std::unique_ptr<ZoImage> MakeAxisFrame(const std::vector<uint8_t>& values, bool along_x,
                                       int across) {
  const int length = static_cast<int>(values.size());
  auto frame = along_x ? MakeFrame(length, across) : MakeFrame(across, length);
  for (int y = 0; y < frame->height; ++y) {
    for (int x = 0; x < frame->width; ++x) {
      const uint8_t v = values[along_x ? x : y];
      blur_test::SetPixel(*frame, x, y, Rgba{v, v, v, v});
    }
  }
  return frame;
}

TEST_F(FlowMotionBlurTest, PathsAtAndBeyondTheEdgesUseOnlySamplesInsideTheFrame) {
  const std::vector<uint8_t> values = {100, 200, 40, 80, 160, 20, 240, 60};
  // High quality interpolates between neighbouring pixels; low quality truncates to one. The first
  // low case is therefore (100 + 200 + 40 + 100) / 4 = 110, with column 0 read twice, and the
  // second is (60 + 240) / 2 = 150. In the 3.8 case, position 4.9 lies between 160 and 20 and
  // gives 160 - 0.9 * 140 = 34.
  const EdgeCase cases[] = {
      // Samples 0, 1, 2 inside; -1, -2 dropped: (100 + 200 + 40) / 3.
      {"high, path leaving at 0", kHigh, 0, 4.0f, 113},
      // Samples 0.5, 1.5, 2.5, -0.5 (truncates to column 0) used; -1.5 dropped.
      {"low, -1 < p < 0 reads column 0", kLow, 0, 4.0f, 110},
      // Samples 0 and 0.01 (value 101) used; -0.01 dropped: 201 / 2 rounds to 101.
      {"high, -0.01 dropped", kHigh, 0, 0.02f, 101},
      // Samples 7, 7.5 (last column exactly: 60) and 6.5 (150): 270 / 3.
      {"high, size - 0.5 used", kHigh, 7, 1.0f, 90},
      // Samples 7.5 (column 7) and 6.5 (column 6); 8.5 dropped.
      {"low, beyond the end dropped", kLow, 7, 2.0f, 150},
      // Samples 3, 4.9, 1.1: (80 + 34 + 184) / 3, about 99.3.
      {"high, length 3.8 gives 3 samples 1.9 apart", kHigh, 3, 3.8f, 99},
      // Samples 1 to 5: (200 + 40 + 80 + 160 + 20) / 5.
      {"high, length 4 gives 5 samples 1 apart", kHigh, 3, 4.0f, 100},
  };
  for (bool along_x : {true, false}) {
    // An across of 1 makes the frame and flow a single row or column, where interpolation has no
    // neighbour on the other axis.
    for (int across : {1, 3}) {
      for (const EdgeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << (along_x ? ", along x" : ", along y")
                                        << ", " << across << " across");
        auto source = MakeAxisFrame(values, along_x, across);
        auto flow = MakeFlow(source->width, source->height);
        FillFlow(*flow, along_x ? c.vector : 0.0f, along_x ? 0.0f : c.vector);
        auto output = MakeFrame(source->width, source->height);
        ZoFlowMotionBlur(*output, *source, *flow, 1.0f, c.quality);
        const uint8_t e = static_cast<uint8_t>(c.expected);
        for (int a = 0; a < across; ++a) {
          const int x = along_x ? c.position : a;
          const int y = along_x ? a : c.position;
          ExpectPixel(*output, x, y, Rgba{e, e, e, e});
        }
      }
    }
  }
}

// Row y of a frame of height h reports y / (h - 1), and a closing 1 follows, so the last row and
// the end both give 1. A height of 1 would divide by zero and has just the closing report.
TEST_F(FlowMotionBlurTest, ReportsEveryRowStartThenOneAtTheEnd) {
  const struct {
    int height;
    std::vector<float> fractions;
  } cases[] = {
      {4, {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f, 1.0f}},
      {2, {0.0f, 1.0f, 1.0f}},
      {1, {1.0f}},
  };
  for (const auto& c : cases) {
    // The recorder outlives each case, so earlier reports would otherwise be counted again.
    progress_.fractions.clear();
    auto source = MakeFrame(5, c.height);
    FillFrameRandom(*source, 8);
    auto flow = MakeFlow(2, 2);
    FillFlow(*flow, 1.0f, 0.5f);
    auto output = MakeFrame(5, c.height);
    ZoFlowMotionBlur(*output, *source, *flow, 1.0f, kHigh);
    EXPECT_EQ(c.fractions, progress_.fractions) << "height " << c.height;
  }
}

TEST_F(FlowMotionBlurTest, LastFrameColumnReadsTheLastColumnOfANonDividingFlow) {
  // 721 frame columns on 360 flow columns: column 720 lies at flow position
  // 359.5, past the last flow column, so it reads exactly that column.
  auto source = MakeFrame(721, 2);
  auto flow = MakeFlow(360, 2);
  // The flow position of column 720 is 720 * 360 / 721, about 359.5007, hence the tolerance below.
  const MotionBlurScales scales = ComputeMotionBlurScales(*source, *flow, 1.0f);
  EXPECT_FLOAT_EQ(721.0f / 360.0f, scales.blur_x_per_flow_x);
  EXPECT_NEAR(359.5f, 720.0f * scales.flow_x_per_frame_x, 0.001f);

  FillFrameRandom(*source, 9);
  // Only the last flow column moves here. If column 720 mixed in any other column, its vector
  // would be shorter than 3 and its pixel could differ from the one under the uniform flow, where
  // mixing changes nothing.
  auto last_column_only = MakeFlow(360, 2);
  FillFlow(*last_column_only, 0.0f, 0.0f);
  blur_test::SetVector(*last_column_only, 359, 0, 3.0f, 0.0f);
  blur_test::SetVector(*last_column_only, 359, 1, 3.0f, 0.0f);
  FillFlow(*flow, 3.0f, 0.0f);
  for (int quality : {kHigh, kLow}) {
    auto from_last_column = MakeFrame(721, 2);
    ZoFlowMotionBlur(*from_last_column, *source, *last_column_only, 1.0f, quality);
    auto from_uniform = MakeFrame(721, 2);
    ZoFlowMotionBlur(*from_uniform, *source, *flow, 1.0f, quality);
    for (int y = 0; y < 2; ++y) {
      const Rgba a = GetPixel(*from_last_column, 720, y);
      const Rgba b = GetPixel(*from_uniform, 720, y);
      EXPECT_EQ(0, std::memcmp(&a, &b, 4)) << "quality " << quality << " row " << y;
    }
    // Guards against both results agreeing merely because nothing was blurred.
    EXPECT_FALSE(SameFrames(*source, *from_uniform));
  }
}

TEST_F(FlowMotionBlurTest, NonFiniteVectorsAndAmountsKeepThePixels) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int quality : {kHigh, kLow}) {
    // Frame and flow have the same size, so a corner pixel falls exactly on its own flow vector
    // and no zero neighbour dilutes it.
    auto source = MakeFrame(6, 4);
    FillFrameRandom(*source, 10);
    auto flow = MakeFlow(6, 4);
    FillFlow(*flow, 0.0f, 0.0f);
    blur_test::SetVector(*flow, 0, 0, nan, 0.0f);
    blur_test::SetVector(*flow, 5, 0, 0.0f, -inf);
    // Both components are finite, but the square of either overflows a float, so a check of the
    // components alone would not catch this vector.
    blur_test::SetVector(*flow, 0, 3, 3e38f, 3e38f);
    blur_test::SetVector(*flow, 5, 3, 9e9f, 0.0f);
    auto output = MakeFrame(6, 4);
    ZoFlowMotionBlur(*output, *source, *flow, 1.0f, quality);
    // Each corner's own vector is not finite or far too long, so it is kept.
    for (int y : {0, 3}) {
      for (int x : {0, 5}) ExpectPixel(*output, x, y, GetPixel(*source, x, y));
    }
    // The flow now holds ordinary vectors, leaving the amount as the only reason to keep the
    // pixels.
    blur_test::FillFlowRandom(*flow, 3.0f, 11);
    for (float amount : {nan, inf, -inf}) {
      ZoFlowMotionBlur(*output, *source, *flow, amount, quality);
      EXPECT_TRUE(SameFrames(*source, *output)) << "amount " << amount;
    }
  }
}

// Samples lie symmetrically about the path's centre, so reversing the vector visits the same
// points in the opposite order and must give the same bytes.
TEST_F(FlowMotionBlurTest, NegativeAmountBlursLikeItsMagnitude) {
  auto source = MakeFrame(30, 20);
  FillFrameRandom(*source, 12);
  auto flow = MakeFlow(15, 10);
  blur_test::FillFlowRandom(*flow, 4.0f, 13);
  for (int quality : {kHigh, kLow}) {
    auto positive = MakeFrame(30, 20);
    ZoFlowMotionBlur(*positive, *source, *flow, 1.5f, quality);
    auto negative = MakeFrame(30, 20);
    ZoFlowMotionBlur(*negative, *source, *flow, -1.5f, quality);
    EXPECT_TRUE(SameFrames(*positive, *negative)) << "quality " << quality;
  }
}

}  // namespace
