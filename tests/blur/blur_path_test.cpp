// Sample count and spacing of the blur path, and the store of averaged totals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "blur/motion_blur_math.h"

namespace {

struct PathCase {
  float length;
  int samples_per_half;
  float spacing;
};

TEST(BlurPath, SampleCountAndSpacingFollowTheLength) {
  // The count is length * 0.5 + 1 cut to an integer, at least 2. For 3.8 that is 2.9, so 2 samples
  // and one step of 1.9; for 25 it is 13.5, so 13 samples and 12 steps of 12.5 / 12.
  const PathCase cases[] = {
      {0.0f, 2, 0.0f}, {1.5f, 2, 0.75f}, {3.8f, 2, 1.9f},
      {4.0f, 3, 1.0f}, {10.0f, 6, 1.0f}, {25.0f, 13, 25.0f / 24.0f},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.length);
    BlurPath path;
    ASSERT_TRUE(MakeBlurPath(c.length, 0.0f, &path));
    EXPECT_EQ(c.samples_per_half, path.samples_per_half);
    EXPECT_FLOAT_EQ(c.spacing, path.step_x);
    EXPECT_EQ(0.0f, path.step_y);
    // The ends lie at +-(dx, dy) / 2.
    EXPECT_FLOAT_EQ(c.length * 0.5f, path.step_x * float(path.samples_per_half - 1));
  }
}

TEST(BlurPath, DiagonalVectorSplitsItsStep) {
  BlurPath path;
  // Half the vector is (-3, 4); six samples, counting the centre, leave five steps of (-0.6, 0.8).
  ASSERT_TRUE(MakeBlurPath(-6.0f, 8.0f, &path));  // L = 10
  EXPECT_EQ(10.0f, path.length);
  EXPECT_EQ(6, path.samples_per_half);
  EXPECT_EQ(-6.0f * 0.5f / 5.0f, path.step_x);
  EXPECT_EQ(8.0f * 0.5f / 5.0f, path.step_y);
}

TEST(BlurPath, NonFiniteOrHugeVectorsAreRefused) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The pair of 3e38 is finite, but its length, about 4.2e38, exceeds the float range. 5e9 has a
  // finite length, but would need about 2.5e9 samples, more than an int holds.
  const float cases[][2] = {{nan, 0.0f}, {0.0f, nan}, {inf, 0.0f},
                            {-inf, 1.0f}, {3e38f, 3e38f}, {5e9f, 0.0f}};
  for (const auto& c : cases) {
    BlurPath path;
    EXPECT_FALSE(MakeBlurPath(c[0], c[1], &path)) << c[0] << ", " << c[1];
  }
  BlurPath path;
  ASSERT_TRUE(MakeBlurPath(4.0e9f, 0.0f, &path));  // L * 0.5 + 1 rounds to 2e9 in float, which fits an int
  EXPECT_EQ(2000000000, path.samples_per_half);
}

TEST(BlurPath, StoreRoundsHalfUpAndKeepsLowBits) {
  const struct {
    float total;
    // The stored value is the total plus 0.5, cut to its low eight bits and not clamped: 255.2
    // gives 255, while 300 gives 300 - 256 = 44.
    int stored;
  } cases[] = {{0.0f, 0}, {0.49f, 0}, {0.5f, 1}, {254.5f, 255}, {255.2f, 255}, {300.0f, 44}};
  for (const auto& c : cases) EXPECT_EQ(c.stored, StoreAverage(c.total)) << c.total;
}

TEST(BlurPath, TotalsAreDividedWheneverASampleWasUsed) {
  // Channel 0 (alpha) zero: a straight-alpha colour is still averaged.
  const float totals[4] = {0.0f, 600.0f, 300.0f, 3.0f};
  uint8_t pixel[4];
  // With a divisor of 3, the totals 600, 300 and 3 become 200, 100 and 1, although channel 0 stays
  // 0.
  StoreAveragedPixel(3.0f, totals, pixel);
  EXPECT_EQ(0, pixel[0]);
  EXPECT_EQ(200, pixel[1]);
  EXPECT_EQ(100, pixel[2]);
  EXPECT_EQ(1, pixel[3]);
}

}  // namespace
