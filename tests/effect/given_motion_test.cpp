// Motion given to the core instead of measured: a field at the frame's size is
// brought to the flow's by the mean of each block over the reduction; one at the
// flow's size is taken as it is; the stream renders along it only in a look that
// blurs along the motion at the frame.
#include <gtest/gtest.h>

#include <stdexcept>

#include "effect/given_motion.h"
#include "effect/motion_stream.h"

namespace {

float& At(ZoImage& field, int x, int y, int channel) {
  return reinterpret_cast<float*>(field.PixelAddress(x, y))[channel];
}

// A field whose every value differs: (x + 100 y, -(x + 100 y) / 4).
void FillDistinct(ZoImage& field) {
  for (int y = 0; y < field.height; ++y)
    for (int x = 0; x < field.width; ++x) {
      At(field, x, y, 0) = static_cast<float>(x + 100 * y);
      At(field, x, y, 1) = -static_cast<float>(x + 100 * y) / 4.0f;
    }
}

TEST(GivenMotionTest, BringsEitherSizeToTheFlowAndScales) {
  for (const bool high_quality : {true, false}) {
    SCOPED_TRACE(high_quality ? "high" : "low");
    const FramePlan plan = PlanFrame(33, 26, high_quality, false);  // sizes not whole blocks
    const int r = plan.reduction;
    ZoImage frame_size(plan.width, plan.height, 2, ZoFloat, 0);
    ZoImage flow_size(plan.flow_width, plan.flow_height, 2, ZoFloat, 0);
    FillDistinct(frame_size);
    FillDistinct(flow_size);
    ZoImage field(plan.flow_width, plan.flow_height, 2, ZoFloat, 0);
    BringGivenMotionToPlan(plan, frame_size, 2.0f, field);
    for (int y = 0; y < field.height; ++y)
      for (int x = 0; x < field.width; ++x) {
        // The block's mean of x + 100 y is that at its centre.
        const float centre = (x * r + (r - 1) / 2.0f) + 100.0f * (y * r + (r - 1) / 2.0f);
        ASSERT_FLOAT_EQ(At(field, x, y, 0), centre * 2.0f / r) << x << "," << y;
        ASSERT_FLOAT_EQ(At(field, x, y, 1), -centre / 4.0f * 2.0f / r) << x << "," << y;
      }
    BringGivenMotionToPlan(plan, flow_size, 1.0f, field);
    for (int y = 0; y < field.height; ++y)
      for (int x = 0; x < field.width; ++x)
        ASSERT_EQ(At(field, x, y, 0), static_cast<float>(x + 100 * y)) << x << "," << y;
  }
}

TEST(GivenMotionTest, RefusesOtherSizesAndLooks) {
  const FramePlan plan = PlanFrame(32, 24, true, false);
  EXPECT_TRUE(GivenMotionFits(plan, 32, 24));
  EXPECT_TRUE(GivenMotionFits(plan, 16, 12));
  EXPECT_FALSE(GivenMotionFits(plan, 31, 24));
  EXPECT_EQ(GivenMotionSizes(plan), "32x24 (the frame) or 16x12 (the flow)");

  ZoImage input(32, 24, 4, ZoUInt8, 0), output(32, 24, 4, ZoUInt8, 0);
  ZoImage odd(31, 24, 2, ZoFloat, 0), fits(16, 12, 2, ZoFloat, 0);
  MotionStream refined(StreamSettings{BlurLook::kRefined, 1.0f, false});
  refined.Replan(plan);
  EXPECT_THROW(refined.RenderAlong(0, input, output, odd), std::invalid_argument);
  MotionStream classic(StreamSettings{BlurLook::kClassic, 1.0f, false});
  classic.Replan(plan);
  EXPECT_THROW(classic.RenderAlong(0, input, output, fits), std::logic_error);
}

}  // namespace
