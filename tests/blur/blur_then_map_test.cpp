// The blur with its map fused into the row pass against the blur followed by a
// whole-image map, byte for byte: both qualities, amount 0, a map that must run
// in order on the calling thread, and input the blur rejects.
#include <gtest/gtest.h>

#include "blur/flow_motion_blur.h"
#include "blur_test_util.h"

namespace {

// Turns the colour channels over and keeps channel 0; per pixel unless told.
class TurnColour : public PixelFunctor {
 public:
  explicit TurnColour(bool per_pixel) : per_pixel_(per_pixel) {}
  void Apply(void* destination, const void* source) override {
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint8_t* out = static_cast<uint8_t*>(destination);
    for (int c = 1; c < 4; ++c) out[c] = static_cast<uint8_t>(255 - in[c] + in[0] / 3);
  }
  bool IsPerPixel() const override { return per_pixel_; }

 private:
  bool per_pixel_;
};

TEST(BlurThenMap, GivesTheBytesOfTheBlurAndThenTheMap) {
  const struct {
    const char* what;
    int width, height, flow_width, flow_height;
    float amount;
    bool per_pixel;
    int flow_channels;  // 2; another count is input the blur rejects
  } cases[] = {
      {"ordinary", 97, 41, 48, 20, 1.0f, true, 2},
      {"long vectors", 64, 30, 16, 7, 6.0f, true, 2},
      {"amount 0", 33, 17, 16, 8, 0.0f, true, 2},
      {"map in order", 50, 21, 25, 10, 1.0f, false, 2},
      {"rejected flow", 20, 10, 10, 5, 1.0f, true, 3},
  };
  uint32_t seed = 40;
  for (const auto& c : cases) {
    for (int quality : {1, 0}) {
      SCOPED_TRACE(testing::Message() << c.what << ", quality " << quality);
      auto source = blur_test::MakeFrame(c.width, c.height);
      blur_test::FillFrameRandom(*source, ++seed);
      ZoImage flow(c.flow_width, c.flow_height, c.flow_channels, ZoFloat, 0);
      if (c.flow_channels == 2) blur_test::FillFlowRandom(flow, 5.0f, ++seed);
      auto fused = blur_test::MakeFrame(c.width, c.height);
      auto separate = blur_test::MakeFrame(c.width, c.height);
      blur_test::FillFrameRandom(*fused, 1);
      blur_test::FillFrameRandom(*separate, 1);
      TurnColour map(c.per_pixel);
      ZoFlowMotionBlurThenMap(*fused, *source, flow, c.amount, quality, map);
      ZoFlowMotionBlur(*separate, *source, flow, c.amount, quality);
      separate->MapInPlace(map);
      EXPECT_TRUE(blur_test::SameFrames(*separate, *fused));
    }
  }
}

}  // namespace
