// The effect core against the loaded module: for a current host, motion taken
// from the input clip and a frame with a usable previous frame, the two greys,
// the flow and the frame blur give exactly the bytes that main renders; a
// measurement kept from frame to frame gives the fields of fresh ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "amount/blur_amount.h"
#include "effect/comparison_frame.h"
#include "effect/effect_lock.h"
#include "effect/frame_blur.h"
#include "effect/frame_plan.h"
#include "effect/motion_measurement.h"
#include "harness/simulated_host.h"
#include "image/zo_image.h"
#include "tests/support/host_frame_image.h"
#include "tests/support/moving_frames.h"
#include "tests/support/same_frames.h"

namespace {

// Renders the same generated clip twice, once through the loaded plugin module driven by a
// simulated host and once by calling the core directly, and compares the results. On the direct
// path a frame plan shapes a measurement, which hands out grey and field images; two frames become
// greys, the greys become a field, and the blur reads that field to fill the output. An entry into
// the core's lock is held while greys, field and blur are made. Further tests cover a reused
// measurement and images that do not fit the plan.
constexpr int32_t kStep = 1;

// Translucent, so that premultiplying changes both the grey and the blur.
HostFrame ClipFrame(int width, int height, int32_t time) {
  HostFrame frame = TexturedFrame(width, height, 0.8 * time, -0.35 * time);
  // Alpha runs from 40 to 255: the remainder is at most 215, so the sum fits eight bits and is
  // never 0. At y = 0, x = 43 gives 255 and x = 44 wraps to 44. Time plays no part, so the alpha
  // pattern stays put between frames.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      frame.at(x, y).alpha = static_cast<uint8_t>(40 + (x * 5 + y * 3) % 216);
  return frame;
}

struct CoreCase {
  int width, height;
  bool high_quality;
  double amount;
};

TEST(EffectCore, GreysFlowAndBlurGiveTheBytesThatMainRenders) {
  PluginModule module(TAVRIN_PLUGIN_PATH);
  ASSERT_TRUE(module.ok()) << module.error();
  // The sizes include some that are not whole blocks: 130 x 98 reduced by 4 gives a 32 x 24 flow
  // with two pixels left over each way, and 61 x 45 reduced by 2 gives 30 x 22 with one left over.
  const CoreCase cases[] = {
      {128, 96, true, 1.0}, {130, 98, false, 2.37}, {61, 45, true, 0.5}, {96, 64, false, 10.0}};
  for (const CoreCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " high " << c.high_quality);
    SimulatedHost host(module.entry());
    host.settings().quality = c.high_quality ? PF_Quality_HI : PF_Quality_LO;
    host.settings().time_step = kStep;
    host.SetAmount(c.amount);
    HostFrame motion;
    // Each call overwrites the one `motion` frame and returns its address, so the pointer shows
    // the requested time only until the next call.
    host.motion_layer().SetSource([&](int32_t time) -> const HostFrame* {
      motion = ClipFrame(c.width, c.height, time);
      return &motion;
    });
    ASSERT_EQ(host.Setup(), PF_Err_NONE);

    const FramePlan plan = PlanFrame(c.width, c.height, c.high_quality, false);
    // The measurement, greys and field serve all four times, so anything wrongly carried over from
    // one frame would show as different bytes in the next.
    MotionMeasurement measurement(plan);
    const std::unique_ptr<ZoImage> current_grey = measurement.NewGrey();
    const std::unique_ptr<ZoImage> previous_grey = measurement.NewGrey();
    const std::unique_ptr<ZoImage> field = measurement.NewField();
    // Time 0 has no frame before it and is compared with time 1; times 1, 2 and 3 are compared
    // with 0, 1 and 2.
    for (int32_t time : {0, 1, 2, 3}) {
      SCOPED_TRACE(time);
      HostFrame input = ClipFrame(c.width, c.height, time);
      HostFrame rendered(c.width, c.height);
      host.settings().current_time = time;
      ASSERT_EQ(host.Render(input, rendered), PF_Err_NONE);

      HostFrame previous = ClipFrame(c.width, c.height, ComparisonTime(time, kStep));
      // Taken after the host's render and released at the end of each pass, so this thread does
      // not hold the entry while the module renders.
      const EffectEntry entry;
      measurement.MakeGrey(ImageOf(input), *current_grey);
      measurement.MakeGrey(ImageOf(previous), *previous_grey);
      // The order of the greys matters: swapping them would measure the pair the other way round.
      measurement.MeasureFlow(*current_grey, *previous_grey, *field);
      HostFrame blurred(c.width, c.height);
      ZoImage output = ImageOf(blurred);
      // The amount passes through 16.16 and back, so the core gets the rounded value: 2.37 becomes
      // 155320 / 65536, about 2.369995, while 0.5, 1 and 10 come back exact.
      BlurFrame(plan, ImageOf(input), *field, AmountFromFixed(AmountToFixed(c.amount)), output);
      EXPECT_TRUE(SameFrames(rendered, blurred));
    }
    EXPECT_EQ(host.Teardown(), PF_Err_NONE);
  }
}

// The field of a frame pair does not depend on what the measurement measured
// before, nor on its working images being given back in between.
TEST(EffectCore, AKeptMeasurementGivesTheFieldsOfFreshOnes) {
  const FramePlan plan = PlanFrame(120, 88, false, false);
  const EffectEntry entry;
  MotionMeasurement kept(plan);
  for (int32_t time : {1, 2, 3}) {
    SCOPED_TRACE(time);
    HostFrame current = ClipFrame(plan.width, plan.height, time);
    HostFrame previous = ClipFrame(plan.width, plan.height, time - 1);
    // Greys and field are new on each call, so the measurement's own state is all that can differ
    // between the kept and the fresh run.
    auto measure = [&](MotionMeasurement& m) {
      auto a = m.NewGrey(), b = m.NewGrey();
      auto field = m.NewField();
      m.MakeGrey(ImageOf(current), *a);
      m.MakeGrey(ImageOf(previous), *b);
      m.MeasureFlow(*a, *b, *field);
      return field;
    };
    const std::unique_ptr<ZoImage> from_kept = measure(kept);
    // Time 2 is measured with the working images of time 1 still in place, time 3 after they were
    // given back, so both situations are covered.
    if (time == 2) kept.ReleaseWorkImages();
    MotionMeasurement fresh(plan);
    const std::unique_ptr<ZoImage> from_fresh = measure(fresh);
    // The sizes are asserted first because the row comparison below reads two floats for each of
    // plan.flow_width pixels.
    ASSERT_EQ(from_kept->width, plan.flow_width);
    ASSERT_EQ(from_kept->height, plan.flow_height);
    for (int y = 0; y < plan.flow_height; ++y)
      ASSERT_EQ(std::memcmp(from_kept->PixelAddress(0, y), from_fresh->PixelAddress(0, y),
                            sizeof(float) * 2 * plan.flow_width),
                0)
          << "row " << y;
  }
}

// An older host's frames are blurred as delivered: no premultiplying.
TEST(EffectCore, AnOlderHostsFrameIsBlurredAsDelivered) {
  PluginModule module(TAVRIN_PLUGIN_PATH);
  ASSERT_TRUE(module.ok()) << module.error();
  const int width = 90, height = 70;
  SimulatedHost host(module.entry());
  host.settings().version_major = 11;
  host.settings().time_step = kStep;
  host.SetAmount(1.5);
  HostFrame motion;
  host.motion_layer().SetSource([&](int32_t time) -> const HostFrame* {
    motion = ClipFrame(width, height, time);
    return &motion;
  });
  ASSERT_EQ(host.Setup(), PF_Err_NONE);
  HostFrame input = ClipFrame(width, height, 2);
  HostFrame rendered(width, height);
  host.settings().current_time = 2;
  ASSERT_EQ(host.Render(input, rendered), PF_Err_NONE);
  EXPECT_EQ(host.Teardown(), PF_Err_NONE);

  // The same version number goes to the host and to the plan. Quality is left at the host's
  // default, which the `true` here has to match for the bytes to agree.
  const FramePlan plan = PlanFrame(width, height, true, IsOlderHost(11));
  const EffectEntry entry;
  MotionMeasurement measurement(plan);
  auto current_grey = measurement.NewGrey(), previous_grey = measurement.NewGrey();
  auto field = measurement.NewField();
  // Time 1 is the rendered time 2 less kStep; a change of step has to be made here too.
  HostFrame previous = ClipFrame(width, height, 1);
  measurement.MakeGrey(ImageOf(input), *current_grey);
  measurement.MakeGrey(ImageOf(previous), *previous_grey);
  measurement.MeasureFlow(*current_grey, *previous_grey, *field);
  HostFrame blurred(width, height);
  ZoImage output = ImageOf(blurred);
  BlurFrame(plan, ImageOf(input), *field, AmountFromFixed(AmountToFixed(1.5)), output);
  EXPECT_TRUE(SameFrames(rendered, blurred));
}

// A client's images of another size or kind than the plan's are refused, the
// output untouched, instead of leaving a frame unblurred but unpremultiplied.
TEST(EffectCore, ImagesOfAnotherSizeOrKindAreRefused) {
  // At high quality this plan has a 20 x 15 flow. Each image below misses its proper shape in one
  // respect: width, height, channel count or value type.
  const FramePlan plan = PlanFrame(40, 30, true, false);
  const EffectEntry entry;
  MotionMeasurement measurement(plan);
  HostFrame frame = ClipFrame(40, 30, 1);
  const ZoImage input = ImageOf(frame);
  auto grey = measurement.NewGrey();
  auto field = measurement.NewField();
  ZoImage small_grey(19, 15, 1, ZoFloat, 0);
  ZoImage two_channel_grey(20, 15, 2, ZoFloat, 0);
  ZoImage float_frame(40, 30, 4, ZoFloat, 0);
  ZoImage small_field(20, 14, 2, ZoFloat, 0);
  ZoImage wide_output(41, 30, 4, ZoUInt8, 0);
  EXPECT_THROW(measurement.MakeGrey(input, small_grey), std::invalid_argument);
  EXPECT_THROW(measurement.MakeGrey(input, two_channel_grey), std::invalid_argument);
  EXPECT_THROW(measurement.MakeGrey(float_frame, *grey), std::invalid_argument);
  EXPECT_THROW(measurement.MeasureFlow(*grey, small_grey, *field), std::invalid_argument);
  EXPECT_THROW(measurement.MeasureFlow(*grey, *grey, small_field), std::invalid_argument);
  EXPECT_THROW(BlurFrame(plan, input, small_field, 1.0f, wide_output), std::invalid_argument);
  EXPECT_THROW(BlurFrame(plan, input, *field, 1.0f, wide_output), std::invalid_argument);
  EXPECT_THROW(BlurFrame(plan, input, *field, 1.0f, float_frame), std::invalid_argument);
  // Here the output fits and only the field is wrong, so the exception must come from the field
  // check, and the output can be compared with a new frame.
  HostFrame untouched(40, 30);
  ZoImage output = ImageOf(untouched);
  EXPECT_THROW(BlurFrame(plan, input, small_field, 1.0f, output), std::invalid_argument);
  EXPECT_EQ(untouched, HostFrame(40, 30));
}

}  // namespace
