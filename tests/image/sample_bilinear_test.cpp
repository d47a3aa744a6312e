// SampleBilinear: interpolation, clamping at the last column and row,
// extrapolation just left of the image, one-pixel images that must not read
// outside themselves, and the float fast path against the reader path.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "image/plain_ops.h"
#include "image/zo_image.h"
#include "image_test_util.h"

namespace {

using image_test::FloatBits;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A 2 x 2 float image: 0, 1 on the top row, 2, 3 on the bottom row.
struct Square {
  explicit Square(int bottom_up) : image(2, 2, 1, ZoFloat, bottom_up) {
    for (int i = 0; i < 4; ++i) {
      const float value = static_cast<float>(i);
      image.WritePixel(i % 2, i / 2, &value);
    }
  }
  ZoImage image;
};

struct SampleCase {
  float x, y, expected;
};

TEST(SampleBilinearTest, TwoByTwoCases) {
  const SampleCase cases[] = {
      {0.5f, 0.5f, 1.5f},  {1.0f, 0.0f, 1.0f}, {7.3f, 9.0f, 3.0f},
      {-0.5f, 0.0f, -0.5f}, {0.0f, -0.5f, -1.0f}, {0.25f, 1.0f, 2.25f},
      {1e30f, 0.0f, 1.0f}, {kNaN, kNaN, 0.0f}, {kNaN, 1.0f, 2.0f},
  };
  for (int bottom_up : {0, 1}) {
    const Square square(bottom_up);
    const ZoImage& image = square.image;
    for (const SampleCase& c : cases) {
      float out = -99.0f;
      image.SampleBilinear(c.x, c.y, &out);
      EXPECT_EQ(out, c.expected) << "(" << c.x << ", " << c.y << ") bottom_up " << bottom_up;
    }
  }
}

// A one-pixel-wide column inside a wider buffer whose other columns hold a
// poison value: any read outside the column shows in the result.
class SinglePixelTest : public ::testing::Test {
 protected:
  static constexpr float kPoison = 1e6f;
  std::vector<float> memory = std::vector<float>(3 * 3, kPoison);
  const int row_stride = 3 * 4;
};

TEST_F(SinglePixelTest, OneColumnReadsOnlyThatColumn) {
  memory[1] = 4.0f;
  memory[4] = 8.0f;
  const ZoImage column(memory.data() + 1, 1, 2, row_stride, 1, ZoFloat, 0);
  const SampleCase cases[] = {{0.7f, 0.25f, 5.0f}, {0.0f, 0.0f, 4.0f}, {-0.5f, 1.0f, 8.0f},
                              {3.0f, 0.5f, 6.0f}};
  for (const SampleCase& c : cases) {
    float out = 0.0f, plain = 0.0f;
    column.SampleBilinear(c.x, c.y, &out);
    PlainSampleBilinear(column, c.x, c.y, &plain);
    EXPECT_EQ(out, c.expected) << "(" << c.x << ", " << c.y << ")";
    EXPECT_EQ(plain, c.expected) << "reader path (" << c.x << ", " << c.y << ")";
  }
}

TEST_F(SinglePixelTest, OneRowReadsOnlyThatRow) {
  memory[3] = 4.0f;
  memory[4] = 8.0f;
  for (int bottom_up : {0, 1}) {
    const ZoImage row(memory.data() + 3, 2, 1, row_stride, 1, ZoFloat, bottom_up);
    float out = 0.0f;
    row.SampleBilinear(0.25f, 0.7f, &out);
    EXPECT_EQ(out, 5.0f) << "bottom_up " << bottom_up;
  }
}

TEST_F(SinglePixelTest, OnePixelReadsOnlyItsPixel) {
  memory[4] = 7.0f;
  const ZoImage pixel(memory.data() + 4, 1, 1, row_stride, 1, ZoFloat, 1);
  for (float position : {0.0f, 0.5f, -0.9f, 100.0f, kNaN}) {
    float out = 0.0f;
    pixel.SampleBilinear(position, position, &out);
    EXPECT_EQ(out, 7.0f) << "at " << position;
  }
}

// Positions at or below -1 on a one-pixel axis: the neighbour that would carry
// weight 0 lies outside the image and must not be read. The memory around the
// pixels holds NaN, which a weight-0 read would still carry into the result.
TEST(SampleBilinearTest, PositionsAtOrBelowMinusOneOnOnePixelAxesStayInside) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> memory(3 * 3, nan);
  memory[4] = 7.0f;  // the centre of the 3 x 3 buffer
  const int row_stride = 3 * 4;
  const ZoImage pixel(memory.data() + 4, 1, 1, row_stride, 1, ZoFloat, 0);
  const ZoImage owned(1, 1, 1, ZoFloat, 0);  // a lone allocation: sanitizers see any overrun
  std::memcpy(owned.data, &memory[4], sizeof(float));
  const float positions[][2] = {{-1.0f, 0.0f}, {0.0f, -1.0f}, {-5.0f, -5.0f}, {-inf, 0.5f},
                                {0.5f, -inf}};
  for (const ZoImage* image : {&pixel, &owned}) {
    for (const auto& p : positions) {
      float out = 0.0f, plain = 0.0f;
      image->SampleBilinear(p[0], p[1], &out);
      PlainSampleBilinear(*image, p[0], p[1], &plain);
      EXPECT_EQ(out, 7.0f) << "at (" << p[0] << ", " << p[1] << ")";
      EXPECT_EQ(plain, 7.0f) << "reader path at (" << p[0] << ", " << p[1] << ")";
    }
  }
}

TEST(SampleBilinearTest, PositionsAtOrBelowMinusOneStayInsideTheImage) {
  const Square square(0);
  const ZoImage& image = square.image;
  float out = -99.0f;
  image.SampleBilinear(-5.0f, -1.0f, &out);
  EXPECT_EQ(out, 0.0f);
  image.SampleBilinear(-std::numeric_limits<float>::infinity(), 0.0f, &out);
  EXPECT_EQ(out, 0.0f);
}

// The largest float below 2^31, 2147483520, truncates to an int like any other
// position: on a row of INT_MAX bytes it names a column before the last and is
// sampled there, with fraction 0. The row is reserved address space of which only
// the touched pages are ever backed.
TEST(SampleBilinearTest, LargestTruncatablePositionIsNotClamped) {
  const size_t bytes = static_cast<size_t>(INT_MAX);
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) GTEST_SKIP() << "no address space for a row of INT_MAX bytes";
  uint8_t* row = static_cast<uint8_t*>(memory);
  row[2147483520] = 11;
  row[2147483521] = 22;
  row[INT_MAX - 2] = 33;
  row[INT_MAX - 1] = 44;
  const ZoImage image(memory, INT_MAX, 1, INT_MAX, 1, ZoUInt8, 0);
  const SampleCase cases[] = {{2147483520.0f, 0.0f, 11.0f}, {2147483648.0f, 0.0f, 44.0f}};
  for (const SampleCase& c : cases) {
    float out = 0.0f;
    image.SampleBilinear(c.x, c.y, &out);
    EXPECT_EQ(out, c.expected) << "at x = " << c.x;
  }
  munmap(memory, bytes);
}

TEST(SampleBilinearTest, EmptyImageGivesZeros) {
  const ZoImage image(nullptr, 4, 4, 64, 3, ZoFloat, 0);
  const ZoImage no_columns(0, 3, 3, ZoUInt8, 0);
  float out[3] = {5, 5, 5};
  image.SampleBilinear(0.5f, 0.5f, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[2], 0.0f);
  out[1] = 5;
  no_columns.SampleBilinear(0.0f, 0.0f, out);
  EXPECT_EQ(out[1], 0.0f);
}

TEST(SampleBilinearTest, IntegerTypesInterpolateInFloat) {
  ZoImage image(2, 2, 2, ZoUInt8, 0);
  const uint8_t values[8] = {0, 100, 10, 200, 20, 0, 30, 50};
  std::memcpy(image.data, values, sizeof values);
  float out[2];
  image.SampleBilinear(0.5f, 0.5f, out);
  EXPECT_EQ(out[0], 15.0f);
  EXPECT_EQ(out[1], 87.5f);
}

// The clamped pair still goes through the interpolation formula, so the last
// column's value is tl + 1 x (tr - tl), not a copy of tr.
TEST(SampleBilinearTest, ClampedColumnUsesTheFormula) {
  ZoImage image(2, 1, 1, ZoFloat, 0);
  const float values[2] = {1e8f, 1.0f};
  std::memcpy(image.data, values, sizeof values);
  float out;
  image.SampleBilinear(5.0f, 0.0f, &out);
  EXPECT_EQ(FloatBits(out), FloatBits(values[0] + 1.0f * (values[1] - values[0])));
}

TEST(SampleBilinearTest, FloatFastPathMatchesReaderPath) {
  std::mt19937 generator(4);
  std::uniform_real_distribution<float> position(-0.99f, 12.0f);
  for (int bottom_up : {0, 1}) {
    ZoImage image(9, 7, 2, ZoFloat, bottom_up);
    image_test::FillRandom(image, 17);
    for (int i = 0; i < 2000; ++i) {
      const float x = position(generator), y = position(generator);
      float fast[2], plain[2];
      image.SampleBilinear(x, y, fast);
      PlainSampleBilinear(image, x, y, plain);
      ASSERT_EQ(FloatBits(fast[0]), FloatBits(plain[0])) << "at (" << x << ", " << y << ")";
      ASSERT_EQ(FloatBits(fast[1]), FloatBits(plain[1])) << "at (" << x << ", " << y << ")";
    }
  }
}

}  // namespace
