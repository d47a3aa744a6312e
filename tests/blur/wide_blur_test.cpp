// The blur with its path plans and sample walks from the wide vector copies
// against the portable ones, byte for byte: ordinary, sub-pixel, far too long and non-finite vectors,
// both qualities, widths that leave a partial group of lanes.
#include <gtest/gtest.h>

#include <limits>

#include "blur/flow_motion_blur.h"
#include "blur_test_util.h"
#include "image/wide_vectors.h"
#include "tests/support/wide_vectors_fixture.h"

namespace {

using WideBlurTest = WideVectorsFixture;

TEST_F(WideBlurTest, BlurGivesThePortableBytes) {
  const struct {
    int width, height, flow_width, flow_height;
    float flow_limit, amount;
  } cases[] = {
      {131, 37, 65, 18, 6.0f, 1.0f},  // 131 = two runs and a partial group
      {64, 20, 32, 10, 0.4f, 1.0f},   // mostly under one pixel: low quality skips them
      {77, 23, 19, 5, 30.0f, 2.0f},   // long paths leaving the frame
      {7, 3, 3, 1, 3.0f, 10.0f},      // fewer pixels than one group
  };
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), 1e20f, -3e4f, 0.0f, 1e-30f};
  uint32_t seed = 7;
  for (const auto& c : cases) {
    for (int quality : {1, 0}) {
      SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", quality " << quality);
      auto source = blur_test::MakeFrame(c.width, c.height);
      blur_test::FillFrameRandom(*source, ++seed);
      auto flow = blur_test::MakeFlow(c.flow_width, c.flow_height);
      blur_test::FillFlowRandom(*flow, c.flow_limit, ++seed);
      int i = 0;
      for (int y = 0; y < flow->height; y += 2)
        for (int x = y % 3; x < flow->width; x += 4, ++i)
          blur_test::SetVector(*flow, x, y, specials[i % 6], specials[(i + 1) % 6]);
      auto portable = blur_test::MakeFrame(c.width, c.height);
      auto wide = blur_test::MakeFrame(c.width, c.height);
      SetWideVectorsEnabled(false);
      ZoFlowMotionBlur(*portable, *source, *flow, c.amount, quality);
      SetWideVectorsEnabled(true);
      ZoFlowMotionBlur(*wide, *source, *flow, c.amount, quality);
      EXPECT_TRUE(blur_test::SameFrames(*portable, *wide));
    }
  }
}

}  // namespace
