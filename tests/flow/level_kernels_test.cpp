// The per-level steps of the flow estimation: gradients, tensor, warped
// mismatch, the per-pixel solve and the flow upsampling, each by its defining
// examples and bit for bit against its plain per-pixel statement.
#include "flow/level_kernels.h"

#include <gtest/gtest.h>

#include <limits>

#include "flow/flow_estimator.h"
#include "flow_test_util.h"
#include "reference_kernels.h"
#include "tests/support/wide_vectors_fixture.h"

namespace {

using flow_test::FillUniform;
using flow_test::FillWith;
using flow_test::Get;
using flow_test::SameFloats;
using flow_test::Set;

// One level's images of one size.
struct Level {
  // One size and one row order serve the whole level. The tensor's channels are the xx, xy and yy
  // terms; flow and mismatch hold an x and a y part.
  Level(int w, int h, int bottom_up = 0)
      : image(w, h, 1, ZoFloat, bottom_up),
        previous(w, h, 1, ZoFloat, bottom_up),
        grad_x(w, h, 1, ZoFloat, bottom_up),
        grad_y(w, h, 1, ZoFloat, bottom_up),
        tensor(w, h, 3, ZoFloat, bottom_up),
        flow(w, h, 2, ZoFloat, bottom_up),
        mismatch(w, h, 2, ZoFloat, bottom_up) {}
  ZoImage image, previous, grad_x, grad_y, tensor, flow, mismatch;
};

// The expected values are half the difference between neighbours clamped to the image: (1 - 0) / 2
// = 0.5 in the first column, (5 - 3) / 2 = 1 at x = 4, (8 - 7) / 2 = 0.5 in the last. Across the
// ramp the gradient must be exactly zero.
TEST(GradientsTest, UnitRampsGiveUnitGradientsHalvedAtTheBorder) {
  for (const bool along_x : {true, false}) {
    Level level(9, 7);
    FillWith(level.image, [&](int x, int y, int) { return along_x ? x : y; });
    ComputeGradients(level.image, level.grad_x, level.grad_y);
    const ZoImage& along = along_x ? level.grad_x : level.grad_y;
    const ZoImage& across = along_x ? level.grad_y : level.grad_x;
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 9; ++x) {
        const int position = along_x ? x : y;
        const int last = along_x ? 8 : 6;
        const float expected = (position == 0 || position == last) ? 0.5f : 1.0f;
        ASSERT_EQ(Get(along, x, y), expected) << (along_x ? "x" : "y") << " ramp at " << x << ", " << y;
        ASSERT_EQ(Get(across, x, y), 0.0f);
      }
    }
  }
}

struct ShapeCase {
  int width;
  int height;
  int bottom_up;
};

class LevelKernelsReferenceTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(LevelKernelsReferenceTest, GradientsAndTensorMatchBitForBit) {
  const ShapeCase& c = GetParam();
  Level fast(c.width, c.height, c.bottom_up), plain(c.width, c.height, c.bottom_up);
  FillUniform(fast.image, 21, -40.0f, 40.0f);
  flow_test::CopyFloats(plain.image, fast.image);
  ComputeGradients(fast.image, fast.grad_x, fast.grad_y);
  flow_test::ReferenceGradients(plain.image, plain.grad_x, plain.grad_y);
  EXPECT_TRUE(SameFloats(fast.grad_x, plain.grad_x)) << "gx";
  EXPECT_TRUE(SameFloats(fast.grad_y, plain.grad_y)) << "gy";
  ComputeTensor(fast.grad_x, fast.grad_y, fast.tensor);
  flow_test::ReferenceTensor(plain.grad_x, plain.grad_y, plain.tensor);
  EXPECT_TRUE(SameFloats(fast.tensor, plain.tensor)) << "tensor";
}

TEST_P(LevelKernelsReferenceTest, MismatchMatchesBitForBit) {
  // Flows up to a few pixels, so that positions fall inside, outside and, for
  // whole-pixel flows, exactly on the borders.
  const ShapeCase& c = GetParam();
  Level fast(c.width, c.height, c.bottom_up), plain(c.width, c.height, c.bottom_up);
  FillUniform(fast.previous, 22, 0.0f, 255.0f);
  FillUniform(fast.image, 23, 0.0f, 255.0f);
  FillUniform(fast.grad_x, 24, -5.0f, 5.0f);
  FillUniform(fast.grad_y, 25, -5.0f, 5.0f);
  std::mt19937 generator(26);
  std::uniform_real_distribution<float> shift(-3.0f, 3.0f);
  // A pixel samples the previous image at its own position minus the flow, so whole flows in every
  // third column can hit a border exactly: at x = 3, a flow of 3 lands on column 0.
  FillWith(fast.flow, [&](int x, int, int) { return x % 3 == 0 ? std::round(shift(generator)) : shift(generator); });
  for (ZoImage Level::*field : {&Level::previous, &Level::image, &Level::grad_x, &Level::grad_y, &Level::flow}) {
    flow_test::CopyFloats(plain.*field, fast.*field);
  }
  ComputeMismatch(fast.previous, fast.image, fast.grad_x, fast.grad_y, fast.flow, fast.mismatch);
  flow_test::ReferenceMismatch(plain.previous, plain.image, plain.grad_x, plain.grad_y, plain.flow,
                               plain.mismatch);
  EXPECT_TRUE(SameFloats(fast.mismatch, plain.mismatch));
}

// The solve adds to the flow it is given, so the starting flow is an input and is copied along
// with the tensor and mismatch.
TEST_P(LevelKernelsReferenceTest, SolveMatchesBitForBit) {
  const ShapeCase& c = GetParam();
  Level fast(c.width, c.height, c.bottom_up), plain(c.width, c.height, c.bottom_up);
  // Small window means so that many pixels fall on either side of the guard.
  FillUniform(fast.tensor, 27, -0.6f, 0.6f);
  FillUniform(fast.mismatch, 28, -2.0f, 2.0f);
  FillUniform(fast.flow, 29, -1.0f, 1.0f);
  for (ZoImage Level::*field : {&Level::tensor, &Level::mismatch, &Level::flow}) {
    flow_test::CopyFloats(plain.*field, fast.*field);
  }
  // A 1 x 1 estimator is enough: the solve takes its size from the images passed in, here up to
  // 180 x 121.
  ZoFlowEstimator estimator(1, 1);
  estimator.SolveFlowUpdate(fast.flow, fast.tensor, fast.mismatch);
  flow_test::ReferenceSolve(plain.flow, plain.tensor, plain.mismatch);
  EXPECT_TRUE(SameFloats(fast.flow, plain.flow));
}

// Widths 1, 9, 45 and 61 are odd, so lanes of four or eight floats leave a rest at the row's end
// (45 = 5 x 8 + 5). A side of 1 makes a pixel first and last at once.
INSTANTIATE_TEST_SUITE_P(Shapes, LevelKernelsReferenceTest,
                         ::testing::Values(ShapeCase{1, 1, 0}, ShapeCase{1, 9, 0},
                                           ShapeCase{9, 1, 0}, ShapeCase{2, 3, 0},
                                           ShapeCase{45, 30, 0}, ShapeCase{61, 33, 1},
                                           ShapeCase{180, 121, 0}));

// The portable lanes and the wide ones each against the plain statements, with
// flows that put positions inside, outside, on the borders and nowhere (NaN,
// infinities), and window means on either side of the solve's guard.
class LevelKernelsLanesTest : public WideVectorsFixture,
                              public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(LevelKernelsLanesTest, MismatchAndSolveGiveThePlainFloatsOnEveryPath) {
  const ShapeCase& c = GetParam();
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1e20f, -0.0f, 2.0f};
  Level plain(c.width, c.height, c.bottom_up);
  FillUniform(plain.previous, 31, 0.0f, 255.0f);
  FillUniform(plain.image, 32, 0.0f, 255.0f);
  FillUniform(plain.grad_x, 33, -5.0f, 5.0f);
  FillUniform(plain.grad_y, 34, -5.0f, 5.0f);
  FillUniform(plain.tensor, 35, -0.6f, 0.6f);
  std::mt19937 generator(36);
  std::uniform_real_distribution<float> shift(-3.0f, 3.0f);
  int n = 0;
  FillWith(plain.flow, [&](int x, int, int) {
    ++n;
    // n counts elements, two to a pixel: n = 7 gives +infinity, 14 gives -infinity, and NaN comes
    // first at 42. A shape needs 21 pixels to meet all six specials, and 1 x 1 meets none.
    if (n % 7 == 0) return specials[(n / 7) % 6];
    return x % 3 == 0 ? std::round(shift(generator)) : shift(generator);
  });
  const auto fields = {&Level::previous, &Level::image, &Level::grad_x, &Level::grad_y,
                       &Level::tensor, &Level::flow};
  Level lanes[2] = {Level(c.width, c.height, c.bottom_up), Level(c.width, c.height, c.bottom_up)};
  for (Level& level : lanes) {
    // The copies must be taken before ReferenceSolve runs, since it overwrites plain.flow; taken
    // later, both paths would start from a flow already solved.
    for (ZoImage Level::*field : fields) flow_test::CopyFloats(level.*field, plain.*field);
  }
  flow_test::ReferenceMismatch(plain.previous, plain.image, plain.grad_x, plain.grad_y,
                               plain.flow, plain.mismatch);
  flow_test::ReferenceSolve(plain.flow, plain.tensor, plain.mismatch);
  ZoFlowEstimator estimator(1, 1);
  for (int wide : {0, 1}) {
    SCOPED_TRACE(wide ? "wide lanes" : "portable lanes");
    SetWideVectorsEnabled(wide == 1);
    Level& level = lanes[wide];
    ComputeMismatch(level.previous, level.image, level.grad_x, level.grad_y, level.flow,
                    level.mismatch);
    EXPECT_TRUE(SameFloats(level.mismatch, plain.mismatch)) << "mismatch";
    estimator.SolveFlowUpdate(level.flow, level.tensor, level.mismatch);
    // The flow can still hold infinities and NaNs here, and the comparison is of bits: a NaN must
    // agree in sign and payload, and -0.0 does not pass for 0.0.
    EXPECT_TRUE(SameFloats(level.flow, plain.flow)) << "solve";
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, LevelKernelsLanesTest,
                         ::testing::Values(ShapeCase{1, 1, 0}, ShapeCase{1, 9, 0},
                                           ShapeCase{9, 1, 0}, ShapeCase{2, 3, 0},
                                           ShapeCase{45, 30, 0}, ShapeCase{61, 33, 1},
                                           ShapeCase{180, 121, 0}));

// The gradient is 300 at (1, 0), (1, 1) and (3, 1), hence three messages; 255 draws none. Channel
// 2 holds the vertical gradient squared, unclipped: 300 x 300 = 90000 and 255 x 255 = 65025.
TEST(TensorTest, ReportsEveryOversizedVerticalGradientAndStoresIt) {
  Level level(4, 2);
  FillWith(level.grad_x, [](int, int, int) { return 1.0; });
  FillWith(level.grad_y, [](int x, int y, int) { return (x == 1 || (x == 3 && y == 1)) ? 300.0 : 255.0; });
  ::testing::internal::CaptureStderr();
  ComputeTensor(level.grad_x, level.grad_y, level.tensor);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "what? \nwhat? \nwhat? \n");
  EXPECT_EQ(Get(level.tensor, 1, 0, 2), 90000.0f);
  EXPECT_EQ(Get(level.tensor, 0, 0, 2), 65025.0f);
}

TEST(MismatchTest, BorderPositionsAreInsideAndPositionsBeyondGiveZero) {
  Level level(5, 4);
  FillWith(level.previous, [](int x, int y, int) { return 10 * x + y; });
  FillWith(level.image, [](int, int, int) { return 0.0; });
  FillWith(level.grad_x, [](int, int, int) { return 1.0; });
  FillWith(level.grad_y, [](int, int, int) { return 2.0; });
  // Pixel (0, 0) looks at (4, 3), the last pixel; pixel (1, 0) at (4.5, 0),
  // beyond the last column; pixel (2, 1) at (-0.25, 1), before the first.
  FillWith(level.flow, [](int, int, int) { return 0.0; });
  Set(level.flow, 0, 0, 0, -4.0f);
  Set(level.flow, 0, 0, 1, -3.0f);
  Set(level.flow, 1, 0, 0, -3.5f);
  Set(level.flow, 2, 1, 0, 2.25f);
  ComputeMismatch(level.previous, level.image, level.grad_x, level.grad_y, level.flow, level.mismatch);
  // The sample 10 * 4 + 3 = 43, less the current 0, times the gradients 1 and 2 gives 43 and 86.
  // Clamping instead of rejecting would give 40 at pixel (1, 0) and 1 at pixel (2, 1).
  EXPECT_EQ(Get(level.mismatch, 0, 0, 0), 43.0f);
  EXPECT_EQ(Get(level.mismatch, 0, 0, 1), 86.0f);
  EXPECT_EQ(Get(level.mismatch, 1, 0, 0), 0.0f);
  EXPECT_EQ(Get(level.mismatch, 1, 0, 1), 0.0f);
  EXPECT_EQ(Get(level.mismatch, 2, 1, 0), 0.0f);
  EXPECT_EQ(Get(level.mismatch, 3, 2, 0), 32.0f);  // zero flow: previous - current
}

TEST(MismatchTest, NonFiniteFlowGivesZero) {
  Level level(3, 3);
  FillUniform(level.previous, 30, 0.0f, 255.0f);
  FillUniform(level.image, 31, 0.0f, 255.0f);
  FillWith(level.grad_x, [](int, int, int) { return 1.0; });
  FillWith(level.grad_y, [](int, int, int) { return 1.0; });
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // In column 2, -inf * 0 is itself NaN, so the pair there is (NaN, -infinity). NaN compares false
  // with everything: a check for being beyond the border would let it through, while a check for
  // being inside turns it away.
  FillWith(level.flow, [&](int x, int, int c) { return x == 0 ? nan : (x == 1 ? inf : -inf * c); });
  ComputeMismatch(level.previous, level.image, level.grad_x, level.grad_y, level.flow, level.mismatch);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      for (int c = 0; c < 2; ++c) EXPECT_EQ(Get(level.mismatch, x, y, c), 0.0f) << x << ", " << y;
    }
  }
}

struct SolveCase {
  const char* name;
  // The system of one pixel, sxx du + sxy dv = sxt and sxy du + syy dv = syt, in the channel order
  // of the tensor and mismatch images.
  float sxx, sxy, syy, sxt, syt;
  // The expected change to the flow, not the flow itself; zero where the solve must leave the
  // pixel alone.
  float du, dv;
};

class SolveTest : public ::testing::TestWithParam<SolveCase> {};

TEST_P(SolveTest, UpdatesOnlyPastTheDeterminantGuard) {
  const SolveCase& c = GetParam();
  Level level(1, 1);
  const float tensor[3] = {c.sxx, c.sxy, c.syy};
  const float mismatch[2] = {c.sxt, c.syt};
  // A start other than zero tells an update that is added from one that is assigned, and a skipped
  // pixel from one reset to zero.
  const float flow[2] = {0.25f, -0.75f};
  level.tensor.WritePixel(0, 0, tensor);
  level.mismatch.WritePixel(0, 0, mismatch);
  level.flow.WritePixel(0, 0, flow);
  ZoFlowEstimator estimator(1, 1);
  estimator.SolveFlowUpdate(level.flow, level.tensor, level.mismatch);
  EXPECT_EQ(Get(level.flow, 0, 0, 0), 0.25f + c.du) << c.name;
  EXPECT_EQ(Get(level.flow, 0, 0, 1), -0.75f + c.dv) << c.name;
}

const float kNaNf = std::numeric_limits<float>::quiet_NaN();

// D is sxy * sxy - sxx * syy. In the first case it is -4 and, with sxy = 0, the equations part: 4
// du = 2 and 1 dv = -1. In the second, 1 - 1.05 = -0.05 is too near zero, so the flow stays
// although (3, 0) solves the system. A NaN tensor makes D NaN, which must not pass the guard
// either.
INSTANTIATE_TEST_SUITE_P(
    Systems, SolveTest,
    ::testing::Values(SolveCase{"solvable", 4, 0, 1, 2, -1, 0.5f, -1.0f},
                      SolveCase{"guarded, D = -0.05", 1, 1, 1.05f, 3, 3, 0.0f, 0.0f},
                      SolveCase{"flat", 0, 0, 0, 0, 0, 0.0f, 0.0f},
                      SolveCase{"NaN tensor", kNaNf, 0, 1, 1, 1, 0.0f, 0.0f}));

// Displacements count pixels of their own level, so they double on one twice as large. Fine column
// 89 takes coarse column 44, and fine row 59 takes coarse row 29. At the origin the fraction is 0,
// so equality there is exact.
TEST(UpsampleFlowTest, CornersCorrespondAndValuesDouble) {
  ZoImage coarse(45, 30, 2, ZoFloat, 0);
  FillUniform(coarse, 40, -3.0f, 3.0f);
  ZoImage fine(90, 60, 2, ZoFloat, 0);
  UpsampleFlow(fine, coarse);
  // The last column and row are reached through the clamped cell with fraction
  // 1, a + 1 * (b - a), which is b up to one rounding.
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(Get(fine, 0, 0, c), 2.0f * Get(coarse, 0, 0, c));
    EXPECT_FLOAT_EQ(Get(fine, 89, 59, c), 2.0f * Get(coarse, 44, 29, c));
    EXPECT_FLOAT_EQ(Get(fine, 89, 0, c), 2.0f * Get(coarse, 44, 0, c));
    EXPECT_FLOAT_EQ(Get(fine, 0, 59, c), 2.0f * Get(coarse, 0, 29, c));
  }
}

// Pairs such as 30 to 61 and 121 to 243 come from halving with the remainder dropped, so the
// larger side is not exactly twice the smaller.
TEST(UpsampleFlowTest, MatchesSampleBilinearBitForBit) {
  const std::pair<int, int> sizes[][2] = {{{45, 30}, {90, 60}}, {{30, 30}, {61, 61}},
                                          {{90, 60}, {180, 121}}, {{180, 121}, {360, 243}},
                                          {{480, 270}, {960, 540}}};
  for (const auto& pair : sizes) {
    ZoImage coarse(pair[0].first, pair[0].second, 2, ZoFloat, 0);
    FillUniform(coarse, 41, -3.0f, 3.0f);
    ZoImage fast(pair[1].first, pair[1].second, 2, ZoFloat, 0);
    ZoImage plain(pair[1].first, pair[1].second, 2, ZoFloat, 0);
    UpsampleFlow(fast, coarse);
    flow_test::ReferenceUpsample(plain, coarse);
    EXPECT_TRUE(SameFloats(fast, plain)) << pair[1].first << "x" << pair[1].second;
  }
}

// A single coarse pixel has no neighbour to blend with, and a step of (coarse - 1) / (fine - 1)
// would be 0 / 0 for the height. The factor stays 2 though the width grows threefold: 1.5 becomes
// 3 and -2 becomes -4.
TEST(UpsampleFlowTest, OnePixelImagesReadOnlyInside) {
  ZoImage coarse(1, 1, 2, ZoFloat, 0);
  Set(coarse, 0, 0, 0, 1.5f);
  Set(coarse, 0, 0, 1, -2.0f);
  ZoImage fine(3, 1, 2, ZoFloat, 0);
  UpsampleFlow(fine, coarse);
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(Get(fine, x, 0, 0), 3.0f);
    EXPECT_EQ(Get(fine, x, 0, 1), -4.0f);
  }
}

// The flow is negated in place, so the expected value is worked out anew from the formula. Where
// that is 0, as at (0, 0) in channel 0, EXPECT_EQ takes -0.0 and 0.0 as equal.
TEST(NegateFlowTest, NegatesBothChannels) {
  ZoImage flow(3, 2, 2, ZoFloat, 1);
  FillWith(flow, [](int x, int y, int c) { return x - 2.0 * y + 0.5 * c; });
  NegateFlow(flow);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      for (int c = 0; c < 2; ++c) EXPECT_EQ(Get(flow, x, y, c), -(x - 2.0f * y + 0.5f * c));
    }
  }
}

}  // namespace
