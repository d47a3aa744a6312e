// The motion stream: each look's frames become ready when the look has what it
// needs (classic at once but the first, refined one frame later, the rest at the
// end), a gap starts afresh, a frame rendered in a stream has the bytes of the
// same frame rendered as a short stream of its own neighbours, and the refined
// look takes what falls off the frame from the neighbours it was taken with.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effect/frame_blur.h"
#include "effect/motion_stream.h"
#include "hostkit/host_frame.h"
#include "tests/support/host_frame_image.h"
#include "tests/support/known_motion_scene.h"
#include "tests/support/moving_frames.h"

namespace {

struct ReadyCase {
  BlurLook look;
  // After each take of frames 0, 1, 2, then 5 (a gap), 6, and after End():
  // the frames rendered, in order, "-" between the steps.
  std::string rendered;
};

class MotionStreamReadiness : public testing::TestWithParam<ReadyCase> {};

TEST_P(MotionStreamReadiness, FramesComeOutWhenTheLookHasWhatItNeeds) {
  const FramePlan plan = PlanFrame(64, 48, false, false);
  StreamSettings settings;
  settings.look = GetParam().look;
  MotionStream stream(settings);
  stream.Replan(plan);
  std::vector<HostFrame> frames;
  for (int i = 0; i < 7; ++i) frames.push_back(TexturedFrame(64, 48, 0.8 * i, 0.3 * i));
  std::string rendered;
  const auto render_ready = [&] {
    while (stream.Ready()) {
      const int64_t index = *stream.Ready();
      HostFrame output(64, 48);
      ZoImage output_image = ImageOf(output);
      const StreamedFrame frame = stream.Render(ImageOf(frames[index]), output_image);
      EXPECT_EQ(frame.index, index);
      rendered += std::to_string(index);
    }
    rendered += "-";
  };
  for (int index : {0, 1, 2, 5, 6}) {
    stream.Take(index, ImageOf(frames[index]));
    render_ready();
  }
  stream.End();
  render_ready();
  EXPECT_EQ(rendered, GetParam().rendered);
}

INSTANTIATE_TEST_SUITE_P(Looks, MotionStreamReadiness,
                         testing::Values(ReadyCase{BlurLook::kClassic, "-01-2--56--"},
                                         ReadyCase{BlurLook::kRefined, "-0-1--5-6-"}),
                         [](const testing::TestParamInfo<ReadyCase>& info) {
                           return std::string(LookName(info.param.look));
                         });

bool SameBytes(const HostFrame& a, const HostFrame& b) {
  for (int32_t y = 0; y < a.height(); ++y) {
    if (std::memcmp(&a.at(0, y), &b.at(0, y), 4u * a.width()) != 0) return false;
  }
  return true;
}

// Frame 2 of a stream of five equals frame 2 rendered alone from a stream of
// frames 1 (taken as a neighbour), 2 and 3: the greys carried from frame to
// frame are the ones made afresh.
TEST(MotionStream, AFrameOfAStreamEqualsItsOwnShortStream) {
  const FramePlan plan = PlanFrame(96, 64, true, false);
  std::vector<HostFrame> frames;
  for (int i = 0; i < 5; ++i) frames.push_back(TexturedFrame(96, 64, 1.1 * i, -0.5 * i));
  for (const LookTraits& look : AllLooks()) {
    SCOPED_TRACE(look.name);
    StreamSettings settings;
    settings.look = look.look;
    settings.amount = 2.0f;
    MotionStream whole(settings);
    whole.Replan(plan);
    HostFrame from_whole(96, 64);
    for (int index = 0; index < 5; ++index) {
      whole.Take(index, ImageOf(frames[index]));
      while (whole.Ready()) {
        const int64_t ready = *whole.Ready();
        HostFrame output(96, 64);
        ZoImage output_image = ImageOf(output);
        EXPECT_TRUE(whole.Render(ImageOf(frames[ready]), output_image).blurred);
        if (ready == 2) from_whole = output;
      }
    }
    MotionStream alone(settings);
    alone.Replan(plan);
    alone.Take(1, ImageOf(frames[1]), true);
    alone.Take(2, ImageOf(frames[2]));
    if (!alone.Ready()) alone.Take(3, ImageOf(frames[3]));
    ASSERT_EQ(alone.Ready(), std::optional<int64_t>(2));
    HostFrame from_alone(96, 64);
    ZoImage output_image = ImageOf(from_alone);
    alone.Render(ImageOf(frames[2]), output_image);
    EXPECT_TRUE(SameBytes(from_whole, from_alone));
    EXPECT_FALSE(SameBytes(from_alone, frames[2]));
  }
}

TEST(MotionStream, RefusesAFrameOutOfTurnAndARenderWithNothingReady) {
  StreamSettings settings;
  MotionStream stream(settings);
  stream.Replan(PlanFrame(32, 32, true, false));
  HostFrame frame = TexturedFrame(32, 32, 0.0, 0.0);
  EXPECT_THROW(stream.Measure(), std::logic_error);
  stream.Take(0, ImageOf(frame));
  stream.Take(1, ImageOf(frame));  // frame 0 is ready now
  EXPECT_THROW(stream.Take(2, ImageOf(frame)), std::logic_error);
  EXPECT_THROW(stream.Take(2, ImageOf(frame), true), std::logic_error);
  EXPECT_EQ(stream.Ready(), std::optional<int64_t>(0));
}

// The mean squared error of `image` against `truth` over red, green and blue,
// of the pixels `band` or fewer from a side of the frame (`inside`: the others).
double BandError(const HostFrame& truth, const HostFrame& image, int band, bool inside) {
  double squares = 0.0;
  int64_t count = 0;
  for (int32_t y = 0; y < truth.height(); ++y) {
    for (int32_t x = 0; x < truth.width(); ++x) {
      const bool in_band = x < band || y < band || x >= truth.width() - band ||
                           y >= truth.height() - band;
      if (in_band == inside) continue;
      const PF_Pixel& a = truth.at(x, y);
      const PF_Pixel& b = image.at(x, y);
      for (const int d : {a.red - b.red, a.green - b.green, a.blue - b.blue}) squares += d * d;
      count += 3;
    }
  }
  return squares / static_cast<double>(count);
}

// A fast pan brings into view what the frame does not hold: the refined look
// takes the samples off the frame from the frames before and after it was
// taken with, which are the blur of BlurFrame with those neighbours, and comes
// far closer to the true blur along the sides. A client whose motion frames
// are not the frames blurred says so, and gets the samples held to the edge.
// Inside the frame both are the same bytes.
TEST(MotionStream, TheRefinedLookTakesWhatFallsOffTheFrameFromTheNeighbours) {
  const known_motion::Scene scene{known_motion::Motion::kPan, 160, 96, 9.0, -3.0};
  const FramePlan plan = PlanFrame(scene.width, scene.height, true, false);
  std::vector<HostFrame> frames;
  for (int t = 0; t < 3; ++t) frames.push_back(known_motion::SharpFrame(scene, t));
  const HostFrame truth = known_motion::TrueBlur(scene, 1);
  HostFrame rendered[2] = {HostFrame(scene.width, scene.height), HostFrame(scene.width, scene.height)};
  for (const bool blurred_frames : {true, false}) {
    SCOPED_TRACE(blurred_frames ? "motion frames blurred" : "motion frames of another clip");
    StreamSettings settings;
    settings.look = BlurLook::kRefined;
    settings.motion_frames_blurred = blurred_frames;
    MotionStream stream(settings);
    stream.Replan(plan);
    stream.Take(0, ImageOf(frames[0]), true);
    stream.Take(1, ImageOf(frames[1]));
    if (!stream.Ready()) stream.Take(2, ImageOf(frames[2]));
    HostFrame& output = rendered[blurred_frames ? 0 : 1];
    ZoImage output_image = ImageOf(output);
    ASSERT_TRUE(stream.Render(ImageOf(frames[1]), output_image).blurred);
    const ZoImage before = ImageOf(frames[0]);
    const ZoImage after = ImageOf(frames[2]);
    const std::unique_ptr<BlurSource> previous = MakeNeighbourSource(plan, &before);
    const std::unique_ptr<BlurSource> next = MakeNeighbourSource(plan, &after);
    NeighbourFrames around;
    if (blurred_frames) around = NeighbourFrames{&previous->image(), &next->image()};
    HostFrame expected(scene.width, scene.height);
    ZoImage expected_image = ImageOf(expected);
    BlurFrame(plan, ImageOf(frames[1]), stream.MeasuredField(), settings.amount, expected_image,
              BlurLook::kRefined, around);
    EXPECT_TRUE(SameBytes(expected, output));
  }
  // The samples reach half the pan (4.5 px) past the pixel.
  const int band = 6;
  const double from_neighbours = BandError(truth, rendered[0], band, false);
  const double held = BandError(truth, rendered[1], band, false);
  EXPECT_LT(from_neighbours * 4.0, held) << from_neighbours << " against " << held;
  EXPECT_EQ(BandError(rendered[0], rendered[1], band, true), 0.0);
  EXPECT_GT(BandError(rendered[0], rendered[1], band, false), 0.0);
}

}  // namespace
