// The live blur of frames in each of OBS's layouts: every frame it gives back
// blurred is the plain conversions around the stream that premultiplies (as
// tavrin-blur renders), for a shot that pans off the frame's edges, with
// translucent pixels in the layouts that carry alpha.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "amount/blur_amount.h"
#include "effect/frame_plan.h"
#include "effect/motion_stream.h"
#include "image/memory.h"
#include "obs/frame_planes.h"
#include "obs/live_blur.h"
#include "obs/plain_pixel_conversion.h"
#include "tests/support/bt709_limited.h"

namespace {

constexpr int kWidth = 64, kHeight = 40, kFrames = 5;

// Host pixels of frame `t`: stripes and a ramp panning 3 pixels right a frame
// over the whole frame, so that paths leave its edges; alpha varies when
// `translucent`, 255 otherwise.
void PaintPanning(int t, bool translucent, ZoImage& pixels) {
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int u = x - 3 * t + 100;
      uint8_t* p = pixels.PixelAddress(x, y);
      p[0] = translucent ? static_cast<uint8_t>(40 + (7 * u + 3 * y) % 216) : 255;
      p[1] = static_cast<uint8_t>((u / 4) % 2 ? 230 : 20);
      p[2] = static_cast<uint8_t>((5 * u + 2 * y) % 256);
      p[3] = static_cast<uint8_t>(60 + (u * y) % 150);
    }
}

// A frame in `layout`, packed rows, its bytes its own.
struct LayoutFrame {
  std::vector<uint8_t> bytes[3];
  FramePlanes planes;

  explicit LayoutFrame(FrameLayout layout) {
    planes.layout = layout;
    planes.width = kWidth;
    planes.height = kHeight;
    planes.yuv = Bt709Limited();
    const PlaneShape shape = ShapeOf(planes);
    for (int p = 0; p < shape.count; ++p) {
      bytes[p].assign(shape.row_bytes[p] * static_cast<size_t>(shape.rows[p]), 0);
      planes.data[p] = bytes[p].data();
      planes.linesize[p] = static_cast<uint32_t>(shape.row_bytes[p]);
    }
  }
};

// Frame `t` of the shot into `frame`: every pixel written from PaintPanning's
// (the conversion back writes the pixels that differ from `own`; an `own` of
// other colours everywhere makes it write them all).
void PaintShot(int t, LayoutFrame& frame) {
  ZoImage pixels(kWidth, kHeight, 4, ZoUInt8, 0);
  PaintPanning(t, !IsOpaque(frame.planes.layout), pixels);
  ZoImage other(kWidth, kHeight, 4, ZoUInt8, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 1; c < 4; ++c)
        other.PixelAddress(x, y)[c] = static_cast<uint8_t>(~pixels.PixelAddress(x, y)[c]);
  PlainHostToPlanes(pixels, other, frame.planes);
}

class ObsLiveLayouts : public ::testing::TestWithParam<FrameLayout> {};

TEST_P(ObsLiveLayouts, EachBlurredFrameIsThePlainConversionsOfThePremultipliedStream) {
  const FrameLayout layout = GetParam();
  for (BlurLook look : {BlurLook::kClassic, BlurLook::kRefined}) {
    StreamSettings settings;
    settings.look = look;
    settings.amount = AmountFromFixed(AmountToFixed(1.0));
    MotionStream stream(settings);
    stream.Replan(PlanFrame(kWidth, kHeight, false, false));
    std::vector<std::unique_ptr<ZoImage>> pixels;
    LiveBlur blur;
    LiveSettings live;
    live.look = look;
    blur.Configure(live);
    int blurred = 0;
    for (int t = 0; t < kFrames; ++t) {
      LayoutFrame expected(layout);
      PaintShot(t, expected);
      pixels.emplace_back(new ZoImage(kWidth, kHeight, 4, ZoUInt8, 0));
      PlainPlanesToHost(expected.planes, *pixels.back());
      stream.Take(t, *pixels.back(), t == 0);
      bool expect_blurred = false;
      if (stream.Ready()) {
        ZoImage output(kWidth, kHeight, 4, ZoUInt8, 0);
        expect_blurred = stream.Render(*pixels[*stream.Ready()], output).blurred;
        PlainHostToPlanes(output, *pixels.back(), expected.planes);
      }

      std::shared_ptr<PlanesFrame> frame(new PlanesFrame(kWidth, kHeight));
      LayoutFrame given(layout);
      PaintShot(t, given);
      frame->planes.CopyFrom(given.planes);
      const LiveOutcome outcome = blur.Process(frame, t > 0, LiveBlur::Clock::now() + std::chrono::hours(1));
      ASSERT_EQ(outcome == LiveOutcome::kBlurred, expect_blurred) << LookName(look) << " frame " << t;
      if (outcome != LiveOutcome::kBlurred) continue;
      ++blurred;
      LayoutFrame shown(layout);
      ASSERT_TRUE(frame->planes.CopyInto(shown.planes));
      for (int p = 0; p < 3; ++p)
        EXPECT_EQ(shown.bytes[p], expected.bytes[p]) << LookName(look) << " frame " << t << " plane " << p;
    }
    EXPECT_EQ(blurred, kFrames - 1 - static_cast<int>(FramesAfter(look))) << LookName(look);
  }
}

class ObsLiveOpaqueLayouts : public ::testing::TestWithParam<FrameLayout> {};

TEST_P(ObsLiveOpaqueLayouts, AStreamAllocatesNoImagesFrameByFrame) {
  // The frame-sized images (the host pixels, the greys, the flow's levels, the
  // output) are made with the stream's first frames and kept; an opaque frame
  // needs no premultiplied copy.
  const FrameLayout layout = GetParam();
  LiveBlur blur;
  std::shared_ptr<PlanesFrame> frames[2] = {std::make_shared<PlanesFrame>(kWidth, kHeight),
                                            std::make_shared<PlanesFrame>(kWidth, kHeight)};
  std::vector<std::unique_ptr<LayoutFrame>> shot;
  for (int t = 0; t < kFrames; ++t) {
    shot.emplace_back(new LayoutFrame(layout));
    PaintShot(t, *shot.back());
  }
  long long after_warm_up = 0;
  for (int t = 0; t < kFrames; ++t) {
    if (t == 2) after_warm_up = AllocationCallCount();
    frames[t % 2]->planes.CopyFrom(shot[t]->planes);
    ASSERT_EQ(blur.Process(frames[t % 2], t > 0, LiveBlur::Clock::now() + std::chrono::hours(1)),
              t == 0 ? LiveOutcome::kUnblurred : LiveOutcome::kBlurred);
  }
  EXPECT_EQ(AllocationCallCount(), after_warm_up);
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, ObsLiveLayouts,
                         ::testing::Values(FrameLayout::kI420, FrameLayout::kNV12,
                                           FrameLayout::kI422, FrameLayout::kI444,
                                           FrameLayout::kYUY2, FrameLayout::kUYVY,
                                           FrameLayout::kYVYU, FrameLayout::kRGBA,
                                           FrameLayout::kBGRA, FrameLayout::kBGRX,
                                           FrameLayout::kBGR3));

INSTANTIATE_TEST_SUITE_P(WithoutAlpha, ObsLiveOpaqueLayouts,
                         ::testing::Values(FrameLayout::kI420, FrameLayout::kNV12,
                                           FrameLayout::kYUY2, FrameLayout::kBGRX,
                                           FrameLayout::kBGR3));

}  // namespace
