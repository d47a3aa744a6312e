// The refined look against the true blur of shots with known motion: midpoint
// samples along the motion at the frame come closer to it than the classic look;
// its own flow follows pans the classic one cannot, takes the side of a frame
// that sees a pixel, and gives the same bytes at every thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "effect/core_threads.h"

#include "effect/frame_motion.h"
#include "effect/frame_plan.h"
#include "effect/motion_sequence.h"
#include "effect/motion_stream.h"
#include "flow/flow_consistency.h"
#include "tests/support/host_frame_image.h"
#include "tests/support/known_motion_scene.h"

namespace {

using known_motion::Motion;
using known_motion::Scene;

// One frame rendered in both looks, so that the two can be scored against the same true blur.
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
    EXPECT_GE(refined, classic + (scene.motion == Motion::kLayers ? 4.0 : 5.0));
  }
}

// The scenes' true velocity, which the ground truth's blur along the true motion
// and its region table rest on: following a picture point along it for a moment
// keeps its grey, where staying put changes it a hundred times more.
TEST(KnownMotionScene, VelocityFollowsThePicture) {
  const Scene scenes[] = {{Motion::kTranslate, 320, 240},
                          {Motion::kRotateZoom, 320, 240},
                          {Motion::kLayers, 320, 240},
                          {Motion::kPan, 320, 240, -37.0, 5.5}};
  const double time = 3.0, moment = 1e-3;
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(known_motion::NameOf(scene.motion));
    double followed = 0.0, still = 0.0;
    for (int y = 8; y < scene.height; y += 16) {
      for (int x = 8; x < scene.width; x += 16) {
        if (known_motion::MotionEdgeDistance(scene, x, y, time) < 2.0) continue;
        const known_motion::Velocity v = known_motion::VelocityAt(scene, x, y, time);
        const double now = known_motion::GreyAt(scene, x, y, time);
        followed += std::fabs(known_motion::GreyAt(scene, x + v.x * moment, y + v.y * moment,
                                                   time + moment) - now);
        still += std::fabs(known_motion::GreyAt(scene, x, y, time + moment) - now);
      }
    }
    EXPECT_LT(followed, 0.01 * still);
  }
}

// A 3 x 2 field whose vector at pixel i is (first + i, -(first + i) * 2).
std::unique_ptr<ZoImage> NumberedField(float first) {
  std::unique_ptr<ZoImage> field(new ZoImage(3, 2, 2, ZoFloat, 0));
  for (int i = 0; i < 6; ++i) {
    // With first = 1, pixel 2 holds (3, -6). Tying v to -2u lets the test tell the two channels
    // apart.
    const float uv[2] = {first + i, -(first + i) * 2.0f};
    // Pixels are numbered along the rows, so i = 4 lands in column 1 of row 1.
    std::memcpy(field->PixelAddress(i % 3, i / 3), uv, sizeof uv);
  }
  return field;
}

// The backward field alone is taken as it is, while the forward field alone is negated, since it
// points the other way in time. The values are small whole numbers and their halves, so exact
// float comparison works.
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
      // For both neighbours at i = 0, v is (-2 - 10) / 2 = -6, which is -2 times the u of 3.
      EXPECT_EQ(-2.0f * u, uv[1]) << i;
    }
  }
}

// In order: no field at all, a destination wider than the field, two fields of different widths,
// and a destination with one channel where a vector needs two.
TEST(MotionAtFrame, RefusesMissingOrMismatchedFields) {
  const auto field = NumberedField(0.0f);
  ZoImage motion(3, 2, 2, ZoFloat, 0), wide(4, 2, 2, ZoFloat, 0), grey(3, 2, 1, ZoFloat, 0);
  EXPECT_THROW(MotionAtFrame(nullptr, nullptr, motion), std::invalid_argument);
  EXPECT_THROW(MotionAtFrame(field.get(), nullptr, wide), std::invalid_argument);
  EXPECT_THROW(MotionAtFrame(field.get(), &wide, motion), std::invalid_argument);
  EXPECT_THROW(MotionAtFrame(nullptr, field.get(), grey), std::invalid_argument);
}

}  // namespace

namespace {

// One-pixel fields of b, f and b's mask value.
struct SidedCase {
  const char* name;
  float b[2], f[2];
  float mask;
  float m[2];
};

TEST(OcclusionAwareMotionAtFrame, TakesTheSideThatSeesThePixel) {
  const SidedCase cases[] = {
      // b and f cancel: the mean of the two.
      {"both agree", {4.0f, -2.0f}, {-4.5f, 2.5f}, kMotionTrusted, {4.25f, -2.25f}},
      // b trusted, f matched something else (covered in the next frame): b.
      {"next side covered", {4.0f, -2.0f}, {9.0f, 7.0f}, kMotionTrusted, {4.0f, -2.0f}},
      // b failed its check (hidden in the previous frame): -f.
      {"previous side hidden", {4.0f, -2.0f}, {-6.0f, 1.0f}, kMotionInconsistent, {6.0f, -1.0f}},
      {"came from outside", {30.0f, 0.0f}, {-6.0f, 1.0f}, kMotionLeavesFrame, {6.0f, -1.0f}},
  };
  for (const SidedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZoImage b(1, 1, 2, ZoFloat, 0), f(1, 1, 2, ZoFloat, 0), mask(1, 1, 1, ZoFloat, 0);
    ZoImage motion(1, 1, 2, ZoFloat, 0);
    std::memcpy(b.data, c.b, sizeof c.b);
    std::memcpy(f.data, c.f, sizeof c.f);
    std::memcpy(mask.data, &c.mask, sizeof c.mask);
    OcclusionAwareMotionAtFrame(b, f, mask, motion);
    float m[2];
    std::memcpy(m, motion.data, sizeof m);
    EXPECT_EQ(c.m[0], m[0]);
    EXPECT_EQ(c.m[1], m[1]);
  }
  ZoImage field(2, 1, 2, ZoFloat, 0), mask(1, 1, 1, ZoFloat, 0), motion(1, 1, 2, ZoFloat, 0);
  ZoImage small(1, 1, 2, ZoFloat, 0);
  EXPECT_THROW(OcclusionAwareMotionAtFrame(field, small, mask, motion), std::invalid_argument);
  EXPECT_THROW(OcclusionAwareMotionAtFrame(small, small, small, motion), std::invalid_argument);
}

// Frames 0 .. 4 of a pan through a refined motion stream at `threads` threads:
// frame 2's output and the motion it was blurred along.
struct StreamedPan {
  HostFrame output;
  std::vector<float> motion;
  std::optional<double> untrusted;
};

StreamedPan StreamPan(const Scene& scene, BlurLook look, int threads) {
  const int threads_before = CoreThreadCount();
  SetCoreThreadCount(threads);
  StreamSettings settings;
  settings.look = look;
  MotionStream stream(settings);
  stream.Replan(PlanFrame(scene.width, scene.height, true, false));
  std::vector<HostFrame> frames;
  for (int t = 0; t < 5; ++t) frames.push_back(known_motion::SharpFrame(scene, t));
  StreamedPan pan{HostFrame(scene.width, scene.height), {}, std::nullopt};
  for (int t = 0; t < 5; ++t) {
    stream.Take(t, ImageOf(frames[t]));
    while (stream.Ready()) {
      const int64_t index = *stream.Ready();
      HostFrame output(scene.width, scene.height);
      ZoImage output_image = ImageOf(output);
      const StreamedFrame frame = stream.Render(ImageOf(frames[index]), output_image);
      if (index != 2) continue;
      pan.output = output;
      pan.untrusted = frame.untrusted_fraction;
      const ZoImage& m = stream.MeasuredField();
      for (int y = 0; y < m.height; ++y) {
        const float* row = reinterpret_cast<const float*>(m.PixelAddress(0, y));
        pan.motion.insert(pan.motion.end(), row, row + 2 * m.width);
      }
    }
  }
  SetCoreThreadCount(threads_before);
  return pan;
}

// The mean end-point error (frame pixels) of a half-size motion field against
// a pan, inside a margin of the pan's length.
double PanError(const std::vector<float>& motion, const Scene& scene) {
  const int fw = scene.width / 2, fh = scene.height / 2;
  const int margin = static_cast<int>(std::fabs(scene.pan_x)) / 2 + 4;
  double total = 0.0;
  int count = 0;
  for (int y = margin; y < fh - margin; ++y) {
    for (int x = margin; x < fw - margin; ++x) {
      const float* uv = &motion[(static_cast<size_t>(y) * fw + x) * 2];
      total += std::hypot(uv[0] * 2.0 + scene.pan_x, uv[1] * 2.0 + scene.pan_y);
      ++count;
    }
  }
  return total / count;
}

// Pans beyond the classic flow's reach at 640 x 480 (about 28 px a frame) and up
// to an eighth of the width: the refined look follows them, the classic does not.
TEST(RefinedLook, FollowsFastPans) {
  for (double speed : {48.0, 80.0}) {
    SCOPED_TRACE(speed);
    const Scene scene{Motion::kPan, 640, 480, -speed, -0.15 * speed};
    const StreamedPan refined = StreamPan(scene, BlurLook::kRefined, 4);
    const StreamedPan classic = StreamPan(scene, BlurLook::kClassic, 4);
    const double refined_error = PanError(refined.motion, scene);
    const double classic_error = PanError(classic.motion, scene);
    std::printf("pan %.0f px/frame: refined %.3f px, classic %.3f px\n", speed, refined_error,
                classic_error);
    EXPECT_LT(refined_error, 1.0);
    EXPECT_GT(classic_error, 10.0);
    ASSERT_TRUE(refined.untrusted.has_value());
    EXPECT_LT(*refined.untrusted, StreamedFrame::kLargelyUntrustedFraction);
  }
}

TEST(RefinedLook, StreamBytesAreTheSameAtEveryThreadCount) {
  const Scene scene{Motion::kLayers, 160, 120};
  const StreamedPan one = StreamPan(scene, BlurLook::kRefined, 1);
  for (int threads : {2, 3, 7}) {
    SCOPED_TRACE(threads);
    const StreamedPan many = StreamPan(scene, BlurLook::kRefined, threads);
    EXPECT_EQ(one.motion, many.motion);
    EXPECT_EQ(0, std::memcmp(one.output.bytes(), many.output.bytes(), one.output.byte_count()));
    EXPECT_EQ(one.untrusted, many.untrusted);
  }
}

}  // namespace
