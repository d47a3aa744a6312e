// The motion session: a stream through it gives the bytes of a fresh
// measurement of each frame pair; a gap, a new plan or a failure drops what it
// keeps; the field against a later frame is the pair measured the other way;
// its entries into the core's lock nest and keep other threads out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "effect/effect_lock.h"
#include "effect/frame_blur.h"
#include "effect/motion_measurement.h"
#include "effect/motion_sequence.h"
#include "hostkit/host_frame.h"
#include "image/memory.h"
#include "tests/support/host_frame_image.h"
#include "tests/support/moving_frames.h"
#include "tests/support/same_frames.h"

namespace {

HostFrame ClipFrame(int width, int height, int time) {
  HostFrame frame = TexturedFrame(width, height, 0.9 * time, -0.4 * time);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      frame.at(x, y).alpha = static_cast<uint8_t>(60 + (x * 7 + y * 3) % 196);
  return frame;
}

// The field of `current` against `previous` from a measurement of its own.
std::vector<float> FreshField(const FramePlan& plan, HostFrame& current, HostFrame& previous) {
  const EffectEntry entry;
  MotionMeasurement measurement(plan);
  auto a = measurement.NewGrey(), b = measurement.NewGrey();
  auto field = measurement.NewField();
  measurement.MakeGrey(ImageOf(current), *a);
  measurement.MakeGrey(ImageOf(previous), *b);
  measurement.MeasureFlow(*a, *b, *field);
  std::vector<float> values(2u * plan.flow_width * plan.flow_height);
  for (int y = 0; y < plan.flow_height; ++y)
    std::memcpy(&values[2u * y * plan.flow_width], field->PixelAddress(0, y),
                8u * plan.flow_width);
  return values;
}

std::vector<float> ValuesOf(const ZoImage& field) {
  std::vector<float> values(2u * field.width * field.height);
  for (int y = 0; y < field.height; ++y)
    std::memcpy(&values[2u * y * field.width], field.PixelAddress(0, y), 8u * field.width);
  return values;
}

HostFrame FreshBlur(const FramePlan& plan, HostFrame& current, HostFrame& previous,
                    float amount) {
  MotionSequence pair;
  pair.Replan(plan);
  pair.MeasurePair(ImageOf(current), ImageOf(previous));
  HostFrame blurred(plan.width, plan.height);
  ZoImage output = ImageOf(blurred);
  pair.Blur(ImageOf(current), amount, output);
  return blurred;
}

// Frames 1 .. 5 in a stream with a gap before frame 4: every frame that follows
// the one before is blurred as a fresh pair would be; the first and the one
// after the gap pass unblurred, the output untouched.
TEST(MotionSequence, AStreamGivesTheBytesOfFreshPairsAndAGapStartsAfresh) {
  for (bool high_quality : {true, false}) {
    SCOPED_TRACE(high_quality);
    const FramePlan plan = PlanFrame(104, 76, high_quality, false);
    MotionSequence stream;
    EXPECT_TRUE(stream.Replan(plan));
    EXPECT_FALSE(stream.Replan(plan));
    for (int time = 1; time <= 5; ++time) {
      SCOPED_TRACE(time);
      HostFrame frame = ClipFrame(plan.width, plan.height, time);
      HostFrame output(plan.width, plan.height);
      ZoImage output_image = ImageOf(output);
      const bool follows = time != 1 && time != 4;
      EXPECT_EQ(stream.BlurInStream(ImageOf(frame), follows, 1.5f, output_image), follows);
      if (!follows) {
        EXPECT_EQ(output, HostFrame(plan.width, plan.height));
        continue;
      }
      HostFrame previous = ClipFrame(plan.width, plan.height, time - 1);
      EXPECT_TRUE(SameFrames(output, FreshBlur(plan, frame, previous, 1.5f)));
      EXPECT_EQ(ValuesOf(stream.Field(FieldRole::kAgainstPrevious)),
                FreshField(plan, frame, previous));
    }
  }
}

// Another plan drops the kept grey: the first frame after it is not blurred
// against a grey of another size or kind. A plan too small for a flow measures
// nothing.
TEST(MotionSequence, ANewPlanDropsTheKeptGrey) {
  MotionSequence stream;
  const FramePlan high = PlanFrame(64, 48, true, false);
  const FramePlan older = PlanFrame(64, 48, true, true);
  HostFrame frame = ClipFrame(64, 48, 1);
  HostFrame output(64, 48);
  ZoImage output_image = ImageOf(output);
  stream.Replan(high);
  EXPECT_FALSE(stream.BlurInStream(ImageOf(frame), true, 1.0f, output_image));
  EXPECT_TRUE(stream.Replan(older));
  EXPECT_FALSE(stream.HasGrey(GreyRole::kPrevious));
  EXPECT_FALSE(stream.BlurInStream(ImageOf(frame), true, 1.0f, output_image));
  EXPECT_TRUE(stream.BlurInStream(ImageOf(frame), true, 1.0f, output_image));
  EXPECT_TRUE(stream.Replan(PlanFrame(3, 3, true, false)));
  EXPECT_FALSE(stream.Measures());
  EXPECT_THROW(stream.Field(FieldRole::kAgainstPrevious), std::logic_error);
}

// Memory running out at any allocation of a streamed frame leaves the output
// untouched and the greys dropped: the next frame passes unblurred, the one
// after blurs again with the bytes of a fresh pair.
TEST(MotionSequence, AFailureDropsTheKeptGreys) {
  const FramePlan plan = PlanFrame(64, 48, false, false);
  HostFrame first = ClipFrame(64, 48, 1), second = ClipFrame(64, 48, 2);
  HostFrame third = ClipFrame(64, 48, 3), fourth = ClipFrame(64, 48, 4);
  int n = 1;
  for (;; ++n) {
    SCOPED_TRACE(n);
    MotionSequence stream;
    stream.Replan(plan);
    HostFrame output(64, 48);
    ZoImage output_image = ImageOf(output);
    stream.BlurInStream(ImageOf(first), true, 1.0f, output_image);
    FailNthAllocationFromNow(n);
    bool failed = false;
    try {
      stream.BlurInStream(ImageOf(second), true, 1.0f, output_image);
    } catch (const ZoErr&) {
      failed = true;
    }
    FailNthAllocationFromNow(0);
    if (!failed) break;
    EXPECT_EQ(output, HostFrame(64, 48));
    EXPECT_FALSE(stream.HasGrey(GreyRole::kPrevious));
    EXPECT_FALSE(stream.BlurInStream(ImageOf(third), true, 1.0f, output_image));
    ASSERT_TRUE(stream.BlurInStream(ImageOf(fourth), true, 1.0f, output_image));
    EXPECT_TRUE(SameFrames(output, FreshBlur(plan, fourth, third, 1.0f)));
  }
  EXPECT_GT(n, 3);  // the grey, the blur source and the blur's own images
}

// The newer frame's grey kept as the current one and the older as the
// previous: the older frame measured against the newer fills the field against
// the next frame, equal to a fresh pair of the two; the other field stays.
TEST(MotionSequence, TheFieldAgainstTheNextFrameIsThePairTheOtherWay) {
  const FramePlan plan = PlanFrame(96, 64, true, false);
  HostFrame older = ClipFrame(96, 64, 0), newer = ClipFrame(96, 64, 1);
  MotionSequence sequence;
  sequence.Replan(plan);
  sequence.MakeGrey(GreyRole::kNext, ImageOf(older));
  sequence.Advance();
  sequence.MakeGrey(GreyRole::kNext, ImageOf(newer));
  sequence.Advance();
  EXPECT_THROW(sequence.MeasureFlow(GreyRole::kCurrent, GreyRole::kNext), std::logic_error);
  sequence.MeasureFlow(GreyRole::kPrevious, GreyRole::kCurrent);
  EXPECT_FALSE(sequence.HasField(FieldRole::kAgainstPrevious));
  EXPECT_EQ(ValuesOf(sequence.Field(FieldRole::kAgainstNext)), FreshField(plan, older, newer));
  sequence.MeasureFlow(GreyRole::kCurrent, GreyRole::kPrevious);
  EXPECT_EQ(ValuesOf(sequence.Field(FieldRole::kAgainstPrevious)),
            FreshField(plan, newer, older));
  EXPECT_EQ(ValuesOf(sequence.Field(FieldRole::kAgainstNext)), FreshField(plan, older, newer));
}

// An entry inside another on one thread is free (a host command calling the
// session); another thread's session call waits until the outer entry ends.
TEST(EffectEntry, NestsOnOneThreadAndKeepsOtherThreadsOut) {
  std::atomic<bool> other_done{false};
  std::thread other;
  {
    const EffectEntry outer;
    EXPECT_TRUE(EffectEntry::HeldHere());
    MotionSequence inside;
    inside.Replan(PlanFrame(32, 24, true, false));  // its own entry nests
    other = std::thread([&] {
      EXPECT_FALSE(EffectEntry::HeldHere());
      MotionSequence sequence;
      sequence.Replan(PlanFrame(32, 24, true, false));
      other_done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(other_done.load());
  }
  EXPECT_FALSE(EffectEntry::HeldHere());
  other.join();
  EXPECT_TRUE(other_done.load());
}

}  // namespace
