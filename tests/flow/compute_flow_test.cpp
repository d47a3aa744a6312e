// ComputeFlow end to end: known motions of a smooth texture, inputs without
// motion, the input test, progress reports and running out of scratch memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "flow/flow_estimator.h"
#include "flow_test_util.h"

namespace {

using flow_test::FillWith;
using flow_test::Get;
using flow_test::RecordingReporter;
using flow_test::SameFloats;
using flow_test::Texture;

// Two grey frames of one size and a flow field to receive the estimate.
struct Frames {
  Frames(int w, int h)
      : current(w, h, 1, ZoFloat, 0), previous(w, h, 1, ZoFloat, 0), out(w, h, 2, ZoFloat, 0) {
    // 1234.5 is exact in a float and far from any flow expected here, so a pixel that still holds
    // it was not written.
    FillWith(out, [](int, int, int) { return 1234.5; });
  }
  // Content moved by (dx, dy) from `previous` to `current`.
  void MoveTexture(double dx, double dy) {
    FillWith(previous, [](int x, int y, int) { return Texture(x, y); });
    // With dx = 1, current(5, y) samples the texture at 4, which is what previous(4, y) holds: the
    // content has moved one pixel right.
    FillWith(current, [&](int x, int y, int) { return Texture(x - dx, y - dy); });
  }
  ZoImage current, previous, out;
};

// Installs a reporter for the length of a block and removes it even when an ASSERT returns early.
// Declare it after the reporter it is given, so that it is destroyed first. It resets to nullptr
// and not to an earlier reporter, so scopes do not nest.
class ReporterScope {
 public:
  explicit ReporterScope(ProgressReporter* reporter) { SetProgressReporter(reporter); }
  ~ReporterScope() { SetProgressReporter(nullptr); }
};

// A failed ASSERT leaves only this helper, at the first nonzero value; the calling test carries
// on. An empty image passes without a comparison.
void ExpectZeroFlow(const ZoImage& out) {
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      ASSERT_EQ(Get(out, x, y, 0), 0.0f) << "u at (" << x << ", " << y << ")";
      ASSERT_EQ(Get(out, x, y, 1), 0.0f) << "v at (" << x << ", " << y << ")";
    }
  }
}

// Textured frames have gradients but no difference between them, and constant frames have neither.
// Both must give exactly zero, not merely something small.
TEST(ComputeFlowTest, IdenticalOrConstantFramesGiveZeroFlow) {
  for (const bool constant : {false, true}) {
    ZoFlowEstimator estimator(120, 90);
    Frames frames(120, 90);
    if (constant) {
      FillWith(frames.previous, [](int, int, int) { return 77.0; });
      FillWith(frames.current, [](int, int, int) { return 77.0; });
    } else {
      frames.MoveTexture(0.0, 0.0);
    }
    estimator.ComputeFlow(frames.out, frames.current, frames.previous);
    ExpectZeroFlow(frames.out);
  }
}

// (dx, dy) is the movement of the content, the opposite of the expected flow. `worst_error` bounds
// each component separately, in pixels.
struct MotionCase {
  const char* name;
  double dx;
  double dy;
  // Sub-pixel motions are estimated against bilinear samples, which flatten
  // the texture a little: their estimates carry a small bias.
  double worst_error;
};

class KnownMotionTest : public ::testing::TestWithParam<MotionCase> {};

// current(x, y) = previous(x - dx, y - dy), so the flow pointing back into the
// previous frame is (-dx, -dy).
TEST_P(KnownMotionTest, InteriorFlowPointsBackToThePreviousPosition) {
  const MotionCase& c = GetParam();
  // The margin leaves out the border, where content enters or leaves the frame and has no
  // counterpart in the other one. The 128 x 88 pixels inside are measured.
  constexpr int kWidth = 160, kHeight = 120, kMargin = 16;
  ZoFlowEstimator estimator(kWidth, kHeight);
  Frames frames(kWidth, kHeight);
  frames.MoveTexture(c.dx, c.dy);
  estimator.ComputeFlow(frames.out, frames.current, frames.previous);
  double worst = 0.0, total = 0.0;
  int count = 0;
  for (int y = kMargin; y < kHeight - kMargin; ++y) {
    for (int x = kMargin; x < kWidth - kMargin; ++x) {
      // The expected flow is (-dx, -dy), so adding the movement leaves the error: an estimate of
      // -0.97 for dx = 1 is off by 0.03.
      for (const double error : {Get(frames.out, x, y, 0) + c.dx, Get(frames.out, x, y, 1) + c.dy}) {
        worst = std::max(worst, std::fabs(error));
        total += std::fabs(error);
        ++count;
      }
    }
  }
  EXPECT_LT(worst, c.worst_error) << c.name;
  // The mean has to stay below half the worst-case limit, 0.05 where that limit is 0.1, so an
  // error spread over the whole field fails even if no single pixel stands out.
  EXPECT_LT(total / count, c.worst_error / 2) << c.name << ": mean error";
}

INSTANTIATE_TEST_SUITE_P(Motions, KnownMotionTest,
                         ::testing::Values(MotionCase{"one pixel right", 1.0, 0.0, 0.1},
                                           MotionCase{"one pixel down", 0.0, 1.0, 0.1},
                                           MotionCase{"three pixels left", -3.0, 0.0, 0.1},
                                           MotionCase{"half a pixel right", 0.5, 0.0, 0.25},
                                           MotionCase{"sub-pixel diagonal", -0.75, 0.5, 0.25}));

// The estimator and the previous frame stay at 40 x 30 with one float channel. Each case departs
// from a valid call in one property of either the current frame or the output.
struct IncompatibleCase {
  const char* name;
  int current_width, current_height, current_channels;
  ZoDataType current_type;
  int out_width, out_height, out_channels;
};

class IncompatibleInputTest : public ::testing::TestWithParam<IncompatibleCase> {};

TEST_P(IncompatibleInputTest, ReportsAndChangesNothing) {
  const IncompatibleCase& c = GetParam();
  ZoFlowEstimator estimator(40, 30);
  ZoImage current(c.current_width, c.current_height, c.current_channels, c.current_type, 0);
  // Cleared as raw bytes because the current frame may be 8-bit or float, and zero bytes mean zero
  // in both.
  std::memset(current.data, 0, static_cast<size_t>(current.row_stride) * current.height);
  ZoImage previous(40, 30, 1, ZoFloat, 0);
  FillWith(previous, [](int x, int y, int) { return Texture(x, y); });
  ZoImage out(c.out_width, c.out_height, c.out_channels, ZoFloat, 0);
  FillWith(out, [](int, int, int) { return 9.0; });
  ZoImage untouched(c.out_width, c.out_height, c.out_channels, ZoFloat, 0);
  // A copy taken before the call, to compare the output with afterwards.
  flow_test::CopyFloats(untouched, out);
  RecordingReporter reporter;
  ReporterScope scope(&reporter);
  ::testing::internal::CaptureStderr();
  estimator.ComputeFlow(out, current, previous);
  // The comparison is with the entire captured text, so a second message or a missing newline
  // would fail too.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "calculating flow, incompatible inputs!\n")
      << c.name;
  EXPECT_TRUE(SameFloats(out, untouched)) << c.name;
  // The inputs are rejected before any progress is reported, and the caller's reporter is still
  // installed afterwards.
  EXPECT_TRUE(reporter.fractions.empty()) << c.name;
  EXPECT_EQ(GetProgressReporter(), &reporter) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, IncompatibleInputTest,
    ::testing::Values(IncompatibleCase{"8-bit current", 40, 30, 1, ZoUInt8, 40, 30, 2},
                      IncompatibleCase{"narrower current", 39, 30, 1, ZoFloat, 40, 30, 2},
                      IncompatibleCase{"taller current", 40, 31, 1, ZoFloat, 40, 30, 2},
                      IncompatibleCase{"three-channel current", 40, 30, 3, ZoFloat, 40, 30, 2},
                      IncompatibleCase{"one-channel out", 40, 30, 1, ZoFloat, 40, 30, 1},
                      IncompatibleCase{"out too small", 40, 30, 1, ZoFloat, 40, 29, 2}));

// An output larger than the estimator is accepted. The last field pixel, (39, 29), is written in
// its first two channels, while the third channel, column 40 and row 30 keep their 5.
TEST(ComputeFlowTest, LargerOutReceivesTheFieldInItsCorner) {
  ZoFlowEstimator estimator(40, 30);
  Frames frames(40, 30);
  frames.MoveTexture(0.0, 0.0);
  ZoImage out(43, 31, 3, ZoFloat, 0);
  FillWith(out, [](int, int, int) { return 5.0; });
  estimator.ComputeFlow(out, frames.current, frames.previous);
  EXPECT_EQ(Get(out, 39, 29, 0), 0.0f);
  EXPECT_EQ(Get(out, 39, 29, 2), 5.0f);
  EXPECT_EQ(Get(out, 40, 29, 0), 5.0f);
  EXPECT_EQ(Get(out, 0, 30, 1), 5.0f);
}

// Each level reports three times, so a single level gives exact thirds. This size must stay small
// enough for one level, which the ASSERT checks first.
TEST(ComputeFlowTest, SingleLevelReportsThirds) {
  ZoFlowEstimator estimator(50, 40);
  ASSERT_EQ(estimator.level_count, 1);
  Frames frames(50, 40);
  frames.MoveTexture(1.0, 0.0);
  RecordingReporter reporter;
  ReporterScope scope(&reporter);
  estimator.ComputeFlow(frames.out, frames.current, frames.previous);
  const std::vector<float> expected = {1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
  EXPECT_EQ(reporter.fractions, expected);
  EXPECT_EQ(GetProgressReporter(), &reporter);
}

TEST(ComputeFlowTest, FourLevelsReportThreeTimesPerLevelOverTheWeightedTotal) {
  ZoFlowEstimator estimator(360, 243);
  ASSERT_EQ(estimator.level_count, 4);
  Frames frames(360, 243);
  frames.MoveTexture(1.0, 0.0);
  RecordingReporter reporter;
  ReporterScope scope(&reporter);
  estimator.ComputeFlow(frames.out, frames.current, frames.previous);
  // Three times the pixels of all levels: 3 x (1350 + 5400 + 21780 + 87480) = 348030.
  const float total = 348030.0f;
  // Coarsest level first, in the order they are processed. The sides halve and round down: 360 x
  // 243, 180 x 121, 90 x 60, 45 x 30.
  const float level_pixels[4] = {1350.0f, 5400.0f, 21780.0f, 87480.0f};
  std::vector<float> expected;
  float done = 0.0f;
  for (float pixels : level_pixels) {
    for (int i = 0; i < 3; ++i) {
      // The sums are whole numbers well below 2^24, so float addition is exact and the fractions
      // can be compared for equality.
      done = done + pixels;
      expected.push_back(done / total);
    }
  }
  EXPECT_EQ(reporter.fractions, expected);
  ASSERT_EQ(reporter.fractions.size(), 12u);
  EXPECT_EQ(reporter.fractions[0], 1350.0f / 348030.0f);
  EXPECT_EQ(reporter.fractions[2], 4050.0f / 348030.0f);
  EXPECT_EQ(reporter.fractions.back(), 1.0f);
}

// Either side may be zero, which makes an empty image.
struct TinyCase {
  int width;
  int height;
};

class TinyBaseTest : public ::testing::TestWithParam<TinyCase> {};

// One-pixel lines and empty images run without reading outside any image.
TEST_P(TinyBaseTest, RunsAndGivesZeroForIdenticalFrames) {
  const TinyCase& c = GetParam();
  ZoFlowEstimator estimator(c.width, c.height);
  Frames frames(c.width, c.height);
  frames.MoveTexture(0.0, 0.0);
  RecordingReporter reporter;
  ReporterScope scope(&reporter);
  estimator.ComputeFlow(frames.out, frames.current, frames.previous);
  ExpectZeroFlow(frames.out);
  // Three reports ending at 1 are required even for an empty image, where dividing finished pixels
  // by total pixels would be 0 / 0.
  ASSERT_EQ(reporter.fractions.size(), 3u);
  EXPECT_EQ(reporter.fractions.back(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TinyBaseTest,
                         ::testing::Values(TinyCase{1, 1}, TinyCase{1, 45}, TinyCase{45, 1},
                                           TinyCase{2, 2}, TinyCase{0, 0}, TinyCase{0, 12}));

// Across a one-pixel line there is no neighbour to measure a gradient from, so half of this
// diagonal motion cannot be seen. Only finite results are required, not accurate ones.
TEST(ComputeFlowTest, MovingOnePixelLineStaysFinite) {
  for (const TinyCase c : {TinyCase{1, 45}, TinyCase{45, 1}}) {
    ZoFlowEstimator estimator(c.width, c.height);
    Frames frames(c.width, c.height);
    frames.MoveTexture(0.5, 0.5);
    estimator.ComputeFlow(frames.out, frames.current, frames.previous);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        ASSERT_TRUE(std::isfinite(Get(frames.out, x, y, 0)) && std::isfinite(Get(frames.out, x, y, 1)));
      }
    }
  }
}

TEST(ComputeFlowTest, ExhaustedScratchPoolThrowsLeavesOutAndAllowsTheNextCall) {
  // No free slot fails the first pyramid smoothing; one free slot fails the
  // first Gaussian blur, which needs a kernel and a line at once.
  ZoFlowEstimator estimator(90, 60);
  Frames frames(90, 60);
  frames.MoveTexture(1.0, 0.5);
  ZoImage expected(90, 60, 2, ZoFloat, 0);
  {
    // The reference comes from a separate estimator, so that the one under test meets its first
    // failure unused.
    ZoFlowEstimator fresh(90, 60);
    fresh.ComputeFlow(expected, frames.current, frames.previous);
  }
  for (const int free_slots : {0, 1}) {
    RecordingReporter reporter;
    SetProgressReporter(&reporter);
    {
      // Takes all but `free_slots` of the free scratch slots. The block ends before the retry
      // below, which needs the slots back.
      flow_test::HeldScratch held(flow_test::FreeScratchSlots() - free_slots);
      EXPECT_THROW(estimator.ComputeFlow(frames.out, frames.current, frames.previous), ZoErr);
    }
    // ComputeFlow leaves no reporter installed when it throws, whereas a normal return keeps the
    // caller's. Code that catches the error has to install its reporter again, as happens below.
    EXPECT_EQ(GetProgressReporter(), nullptr) << "the reporter stays switched off";
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 90; ++x) ASSERT_EQ(Get(frames.out, x, y, 0), 1234.5f);
    }
    SetProgressReporter(&reporter);
    estimator.ComputeFlow(frames.out, frames.current, frames.previous);
    SetProgressReporter(nullptr);
    // The retry on the same estimator must match the fresh one float for float, which shows that
    // the failed call left no state behind.
    EXPECT_TRUE(SameFloats(frames.out, expected)) << free_slots << " free slots";
    // Restores the marker value; without this the next round's check for an untouched output would
    // meet this round's flow.
    FillWith(frames.out, [](int, int, int) { return 1234.5; });
  }
}

}  // namespace

namespace {

// The pair of flows around one frame: the same floats as two ComputeFlow calls
// with fresh estimators (the second flow reuses the current frame's pyramid and
// tensors), whether the pair follows another use of the estimator or not; its
// progress rises once from 0 to 1 over both.
TEST(ComputeFlowPairTest, GivesTheFloatsOfTwoSeparateFlows) {
  // The content moves by (1.5, -0.5) into the current frame and by (2.5, -1.0) out of it. The
  // unequal steps make the two flows differ in size as well as sign, so mixing them up would show.
  constexpr int kWidth = 160, kHeight = 120;
  ZoImage previous(kWidth, kHeight, 1, ZoFloat, 0), current(kWidth, kHeight, 1, ZoFloat, 0),
      next(kWidth, kHeight, 1, ZoFloat, 0);
  // Speeding up: 1.5 pixels from the previous frame, 2.5 to the next.
  FillWith(previous, [](int x, int y, int) { return Texture(x + 1.5, y - 0.5); });
  FillWith(current, [](int x, int y, int) { return Texture(x, y); });
  FillWith(next, [](int x, int y, int) { return Texture(x - 2.5, y + 1.0); });
  ZoImage expected_previous(kWidth, kHeight, 2, ZoFloat, 0),
      expected_next(kWidth, kHeight, 2, ZoFloat, 0);
  // Separate temporary estimators, so neither reference flow can reuse anything from the other.
  ZoFlowEstimator(kWidth, kHeight).ComputeFlow(expected_previous, current, previous);
  ZoFlowEstimator(kWidth, kHeight).ComputeFlow(expected_next, current, next);

  ZoFlowEstimator estimator(kWidth, kHeight);
  // The first round uses a new estimator, the second one that has already measured a pair and then
  // an unrelated flow.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ZoImage against_previous(kWidth, kHeight, 2, ZoFloat, 0),
        against_next(kWidth, kHeight, 2, ZoFloat, 0);
    RecordingReporter reporter;
    {
      // The scope closes before the extra ComputeFlow at the end of the round, which therefore
      // runs without a reporter.
      ReporterScope scope(&reporter);
      estimator.ComputeFlowPair(against_previous, against_next, current, previous, next);
    }
    EXPECT_TRUE(SameFloats(expected_previous, against_previous));
    EXPECT_TRUE(SameFloats(expected_next, against_next));
    ASSERT_FALSE(reporter.fractions.empty());
    EXPECT_TRUE(std::is_sorted(reporter.fractions.begin(), reporter.fractions.end()));
    // Each flow takes half of the progress range. With six reports this is index 2, the last
    // report of the first flow, which must stand at one half.
    EXPECT_FLOAT_EQ(0.5f, reporter.fractions[reporter.fractions.size() / 2 - 1]);
    EXPECT_EQ(1.0f, reporter.fractions.back());
    // Another use in between leaves nothing behind for the next pair.
    estimator.ComputeFlow(against_previous, next, previous);
  }
}

}  // namespace
