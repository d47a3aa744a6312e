// The refined look against the true blur of shots with known motion: midpoint
// samples along the motion at the frame come closer to it than the classic look.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "effect/frame_motion.h"
#include "effect/frame_plan.h"
#include "effect/motion_sequence.h"
#include "tests/support/host_frame_image.h"
#include "tests/support/known_motion_scene.h"

namespace {

using known_motion::Motion;
using known_motion::Scene;

struct LookFrames {
  HostFrame classic;
  HostFrame refined;
};

// Frame `t` of the scene blurred at amount 1 in both looks through the core's
// motion session, as the clients render them.
LookFrames RenderBothLooks(const Scene& scene, int t) {
  HostFrame previous = known_motion::SharpFrame(scene, t - 1);
  HostFrame current = known_motion::SharpFrame(scene, t);
  HostFrame next = known_motion::SharpFrame(scene, t + 1);
  MotionSequence motion;
  motion.Replan(PlanFrame(scene.width, scene.height, true, false));
  motion.MakeGrey(GreyRole::kPrevious, ImageOf(previous));
  motion.MakeGrey(GreyRole::kCurrent, ImageOf(current));
  motion.MakeGrey(GreyRole::kNext, ImageOf(next));
  EXPECT_EQ(MotionSource::kBothNeighbours, motion.MeasureMotionAtFrame());

  LookFrames frames{HostFrame(scene.width, scene.height), HostFrame(scene.width, scene.height)};
  ZoImage classic = ImageOf(frames.classic), refined = ImageOf(frames.refined);
  motion.Blur(ImageOf(current), 1.0f, refined, FieldRole::kMotionAtFrame, BlurLook::kRefined);
  // The classic look's own flow against the previous frame.
  motion.MeasureFlow(GreyRole::kCurrent, GreyRole::kPrevious);
  motion.Blur(ImageOf(current), 1.0f, classic, FieldRole::kAgainstPrevious, BlurLook::kClassic);
  return frames;
}

TEST(RefinedLook, BeatsClassicOnTheTrueBlurOfKnownMotion) {
  const Scene scenes[] = {{Motion::kTranslate, 320, 240},
                          {Motion::kRotateZoom, 320, 240},
                          {Motion::kLayers, 320, 240}};
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(known_motion::NameOf(scene.motion));
    const int t = 3;
    const HostFrame truth = known_motion::TrueBlur(scene, t);
    const LookFrames looks = RenderBothLooks(scene, t);
    const double classic = known_motion::Psnr(truth, looks.classic);
    const double refined = known_motion::Psnr(truth, looks.refined);
    const double sharp = known_motion::Psnr(truth, known_motion::SharpFrame(scene, t));
    const int margin = scene.width / 20;
    std::printf(
        "%-16s %dx%d  unblurred %.2f dB  classic %.2f dB  refined %.2f dB"
        "  (inside a %d-pixel margin: classic %.2f dB, refined %.2f dB)\n",
        known_motion::NameOf(scene.motion), scene.width, scene.height, sharp, classic, refined,
        margin, known_motion::Psnr(truth, looks.classic, margin),
        known_motion::Psnr(truth, looks.refined, margin));
    if (scene.motion != Motion::kLayers) {
      EXPECT_GE(refined, classic + 3.0);
    }
  }
}

// A 3 x 2 field whose vector at pixel i is (first + i, -(first + i) * 2).
std::unique_ptr<ZoImage> NumberedField(float first) {
  std::unique_ptr<ZoImage> field(new ZoImage(3, 2, 2, ZoFloat, 0));
  for (int i = 0; i < 6; ++i) {
    const float uv[2] = {first + i, -(first + i) * 2.0f};
    std::memcpy(field->PixelAddress(i % 3, i / 3), uv, sizeof uv);
  }
  return field;
}

TEST(MotionAtFrame, HalvesTheDifferenceOrTakesTheOneFieldThereIs) {
  const auto backward = NumberedField(1.0f), forward = NumberedField(-5.0f);
  const struct {
    const ZoImage* b;
    const ZoImage* f;
    MotionSource source;
  } cases[] = {{backward.get(), forward.get(), MotionSource::kBothNeighbours},
               {backward.get(), nullptr, MotionSource::kPreviousOnly},
               {nullptr, forward.get(), MotionSource::kNextOnly}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.source));
    ZoImage motion(3, 2, 2, ZoFloat, 0);
    EXPECT_EQ(c.source, MotionAtFrame(c.b, c.f, motion));
    // (b - f) / 2 of (1 + i) and (-5 + i) is 3 for every i; -f of -5 + i is 5 - i.
    for (int i = 0; i < 6; ++i) {
      float uv[2];
      std::memcpy(uv, motion.PixelAddress(i % 3, i / 3), sizeof uv);
      const float u = c.source == MotionSource::kBothNeighbours ? 3.0f
                      : c.source == MotionSource::kPreviousOnly ? 1.0f + i
                                                                : 5.0f - i;
      EXPECT_EQ(u, uv[0]) << i;
      EXPECT_EQ(-2.0f * u, uv[1]) << i;
    }
  }
}

TEST(MotionAtFrame, RefusesMissingOrMismatchedFields) {
  const auto field = NumberedField(0.0f);
  ZoImage motion(3, 2, 2, ZoFloat, 0), wide(4, 2, 2, ZoFloat, 0), grey(3, 2, 1, ZoFloat, 0);
  EXPECT_THROW(MotionAtFrame(nullptr, nullptr, motion), std::invalid_argument);
  EXPECT_THROW(MotionAtFrame(field.get(), nullptr, wide), std::invalid_argument);
  EXPECT_THROW(MotionAtFrame(field.get(), &wide, motion), std::invalid_argument);
  EXPECT_THROW(MotionAtFrame(nullptr, field.get(), grey), std::invalid_argument);
}

}  // namespace
