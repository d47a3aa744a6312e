// The core's plain rules: the frame plan, the older host, the 16.16 amount and
// the comparison frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "amount/blur_amount.h"
#include "effect/comparison_frame.h"
#include "effect/frame_plan.h"

namespace {

// Checks the core's arithmetic rules on plain numbers, with no host or image involved. A plan
// divides the frame's sides by the reduction that the quality selects and says whether the result
// is large enough for a flow. The other rules decide which hosts count as older, how an amount
// turns into 16.16 and back, and which time a frame is compared with.
TEST(FramePlan, HighQualityReducesByTwoLowByFour) {
  struct Case {
    int width, height;
    bool high_quality;
    int reduction, flow_width, flow_height;
    bool has_flow;
  };
  // Division drops the remainder: 403 / 4 gives 100. A 2 x 2 flow is still usable, but a side of 1
  // is not, so 3 x 100 has none despite its 50 rows.
  const Case cases[] = {
      {1920, 1080, true, 2, 960, 540, true},  {1920, 1080, false, 4, 480, 270, true},
      {201, 201, true, 2, 100, 100, true},    {403, 401, false, 4, 100, 100, true},
      {4, 4, true, 2, 2, 2, true},            {7, 8, false, 4, 1, 2, false},
      {3, 100, true, 2, 1, 50, false},        {8, 8, false, 4, 2, 2, true},
      {0, 0, true, 2, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " high " << c.high_quality);
    const FramePlan plan = PlanFrame(c.width, c.height, c.high_quality, false);
    EXPECT_EQ(plan.width, c.width);
    EXPECT_EQ(plan.height, c.height);
    EXPECT_EQ(plan.reduction, c.reduction);
    EXPECT_EQ(plan.flow_width, c.flow_width);
    EXPECT_EQ(plan.flow_height, c.flow_height);
    EXPECT_EQ(plan.high_quality, c.high_quality);
    EXPECT_EQ(plan.HasFlow(), c.has_flow);
  }
}

TEST(FramePlan, PlansDifferInEverySizeAndMode) {
  const FramePlan base = PlanFrame(200, 200, true, false);
  EXPECT_EQ(base, PlanFrame(200, 200, true, false));
  // Equality has to look beyond the field's size: 400 / 4, 201 / 2 and 200 / 2 all give 100.
  EXPECT_NE(base, PlanFrame(400, 400, false, false));  // the same 100 x 100 field
  EXPECT_NE(base, PlanFrame(201, 200, true, false));   // the same 100 x 100 field
  EXPECT_NE(base, PlanFrame(200, 200, true, true));
}

TEST(FramePlan, AnOlderHostIsAVersionBelowTwelve) {
  const struct {
    int version;
    bool older;
  } cases[] = {{0, true}, {9, true}, {11, true}, {12, false}, {13, false}, {32767, false}};
  for (const auto& c : cases) EXPECT_EQ(IsOlderHost(c.version), c.older) << c.version;
  // Together with the table, these two lines pin the constant to the same boundary, 12.
  EXPECT_FALSE(IsOlderHost(kFirstCurrentHostVersion));
  EXPECT_TRUE(IsOlderHost(kFirstCurrentHostVersion - 1));
}

TEST(BlurAmount, SixteenSixteenRoundedClampedNaNAsZero) {
  // 1.5 / 65536 scales to 1.5 and becomes 2, which truncation would make 1. Converting NaN or an
  // out-of-range double to int32_t is undefined in C++, hence the fixed results for them.
  const struct {
    double amount;
    int32_t fixed;
  } cases[] = {
      {1.0, 0x10000},     {0.0, 0},          {1.23, 80609},  // 1.23 x 65536 = 80609.28
      {10.0, 655360},     {-0.25, -0x4000},  {1.5 / 65536, 2},
      {1e12, INT32_MAX},  {-1e12, INT32_MIN}, {std::nan(""), 0},
      {std::numeric_limits<double>::infinity(), INT32_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(AmountToFixed(c.amount), c.fixed) << c.amount;
  EXPECT_EQ(AmountFromFixed(0x10000), 1.0f);
  // Exact comparison works because 80609 fits a float's 24-bit significand and dividing by a power
  // of two adds no rounding.
  EXPECT_EQ(AmountFromFixed(80609), 80609.0f / 65536.0f);
  EXPECT_EQ(AmountFromFixed(AmountToFixed(2.5)), 2.5f);
}

TEST(ComparisonFrame, ThePreviousFrameOrAtTimeZeroTheNext) {
  // Only time 0 looks ahead; a negative time still steps back, so -5 with step 10 gives -15.
  const struct {
    int64_t time, step, comparison;
  } cases[] = {{0, 1, 1}, {1, 1, 0}, {7, 1, 6}, {0, 100, 100}, {300, 100, 200}, {-5, 10, -15}};
  for (const auto& c : cases)
    EXPECT_EQ(ComparisonTime(c.time, c.step), c.comparison) << c.time << " step " << c.step;
}

}  // namespace
