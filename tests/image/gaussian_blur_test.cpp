// Gaussian blur: the kernel and its renormalisation at the borders, rounding of
// the unsigned types, progress fractions, scratch exhaustion, and the optimised
// blur checked bit for bit against a plain, per-element statement of the rule.
#include "image/gaussian_blur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "image/progress.h"
#include "image/scratch_pool.h"
#include "image_test_util.h"
#include "tests/support/recording_reporter.h"

namespace {

using image_test::SamePixels;

// ---------------------------------------------------------------------------
// Plain reference: one element at a time, through the type's reader and writer.

std::vector<float> ReferenceKernel(float radius, int r) {
  // The weight at distance d is 2^(-d*d / s2), with s2 the square of a third of the radius. The
  // untruncated radius sets the falloff while r only sets the number of taps: radius 2.7 has r =
  // 2, and its outermost weight is 2^(-4 / 0.81), about 0.033 of the centre.
  const float third = radius * (1.0f / 3.0f);
  const float s2 = third * third;
  std::vector<float> kernel(2 * r + 1);
  float sum = 0.0f;
  for (int i = 0; i <= 2 * r; ++i) {
    const float d = static_cast<float>(std::abs(i - r));
    // The centre weight is given directly because a radius small enough for s2 to underflow to 0
    // would make it 0 / 0.
    const double w = d == 0.0f ? 1.0 : std::pow(2.0, -(static_cast<double>(d) * d) / s2);
    kernel[i] = static_cast<float>(w);
    // The sum takes the double weight, not the float just stored, and is narrowed after each
    // addition. The bit-for-bit tests depend on this exact rounding, so neither the types nor the
    // order can change freely.
    sum = static_cast<float>(sum + w);
  }
  // After this the taps add up to about 1, which is why positions with a full window need no
  // division later.
  for (float& k : kernel) k = k / sum;
  return kernel;
}

// One row or column of an image seen as positions 0 to Length() - 1, so a single smoothing routine
// serves both passes. It refers to the image rather than copying it, so writes land in the image
// itself.
struct ReferenceLine {
  ZoImage& image;
  bool is_row;
  int index;
  int Length() const { return is_row ? image.width : image.height; }
  uint8_t* Element(int p, int c) const {
    uint8_t* pixel = is_row ? image.PixelAddress(p, index) : image.PixelAddress(index, p);
    return pixel + c * image.elem_size;
  }
};

// Smooths one line in place. Positions whose window is cut by a border are divided by the weights
// they really used; the others take the plain weighted sum. With length 10 and r = 3, positions 0
// to 2 and 7 to 9 are cut, and 3 to 6 have the full window.
void ReferenceSmoothLine(const ReferenceLine& line, const std::vector<float>& kernel, int r,
                         float offset) {
  const int length = line.Length();
  const int channels = line.image.channels;
  std::vector<float> buffer(static_cast<size_t>(length) * channels);
  // The whole line is read before anything is written, since each result overwrites a pixel that
  // neighbouring positions still need as input.
  for (int p = 0; p < length; ++p) {
    for (int c = 0; c < channels; ++c) line.image.read_elem(&buffer[p * channels + c], line.Element(p, c));
  }
  const ElementConverter writer = LookupConverter(line.image.type, ZoFloat);
  // The offset goes in just before conversion to the image's type, so 226.67 becomes 227.17 and is
  // stored as 227 in an 8-bit image.
  auto put = [&](int p, int c, float value) {
    value = value + offset;
    writer(line.Element(p, c), &value);
  };
  // Sums from the border inwards, both ends inclusive, with step 1 or -1. Float addition depends
  // on order, so the direction is part of the expected bits, as are the float accumulator and the
  // double weight sum. The caller must pass a range that step can walk from one end to the other.
  auto edge = [&](int p, int from, int to, int step) {
    double weight_sum = 0.0;
    for (int j = from; j != to + step; j += step) weight_sum += kernel[j - p + r];
    for (int c = 0; c < channels; ++c) {
      float acc = 0.0f;
      for (int j = from; j != to + step; j += step) acc = acc + kernel[j - p + r] * buffer[j * channels + c];
      put(p, c, static_cast<float>(acc / weight_sum));
    }
  };
  for (int p = 0; p < r && p < length; ++p) edge(p, 0, std::min(p + r, length - 1), 1);
  // A line shorter than r has been covered by the loop above, and length - r would be a negative
  // start. From r up to 2r - 1 positions the two ends overlap and the later write stays: with
  // length 8 and r = 7, positions 1 to 6 are computed twice and keep the value summed from the far
  // end.
  if (length - r >= 0) {
    for (int p = length - r; p < length; ++p) edge(p, length - 1, std::max(p - r, 0), -1);
  }
  // Here p - r and p + r both lie inside the line. The loop is empty when length is at most 2r,
  // and with r = 0 it covers the whole line with a single tap of 1.
  for (int p = r; p < length - r; ++p) {
    for (int c = 0; c < channels; ++c) {
      float acc = 0.0f;
      for (int j = p - r; j <= p + r; ++j) acc = acc + kernel[j - p + r] * buffer[j * channels + c];
      put(p, c, acc);
    }
  }
}

// The radius must be finite, not negative and small enough for an int, because the cast is not
// checked here.
void ReferenceGaussianBlur(ZoImage& image, float radius) {
  const int r = static_cast<int>(radius);
  const std::vector<float> kernel = ReferenceKernel(radius, r);
  // Only the two unsigned types listed get the half; signed, fixed-point and floating types are
  // written without it.
  const float offset = (image.type == ZoUInt8 || image.type == ZoUInt16) ? 0.5f : 0.0f;
  // All rows are finished before the first column is read. The column pass therefore starts from
  // values already converted to the image's type, and that intermediate rounding is part of the
  // result.
  for (int y = 0; y < image.height; ++y) ReferenceSmoothLine({image, true, y}, kernel, r, offset);
  for (int x = 0; x < image.width; ++x) ReferenceSmoothLine({image, false, x}, kernel, r, offset);
}

// ---------------------------------------------------------------------------
// Helpers.

// Finite values of the type's range written through its writer.
void FillValues(ZoImage& image, uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> value(-300.0f, 600.0f);
  const ElementConverter writer = LookupConverter(image.type, ZoFloat);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      for (int c = 0; c < image.channels; ++c) {
        float v = value(generator);
        // Brings the fixed-point values down to roughly -0.29 to 0.59.
        if (image.type == ZoFixed16 || image.type == ZoUFixed16) v = v / 1024.0f;
        writer(image.PixelAddress(x, y) + c * image.elem_size, &v);
      }
    }
  }
}

// Goes row by row through PixelAddress, so the two images may store their rows differently. They
// must share a pixel format, and the destination must be at least as large as the source.
void CopyImage(ZoImage& destination, const ZoImage& source) {
  for (int y = 0; y < source.height; ++y) {
    std::memcpy(destination.PixelAddress(0, y), source.PixelAddress(0, y),
                static_cast<size_t>(source.width) * source.pixel_stride);
  }
}

float At(const ZoImage& image, int x, int y, int c = 0) {
  float value;
  image.read_elem(&value, image.PixelAddress(x, y) + c * image.elem_size);
  return value;
}

// ---------------------------------------------------------------------------
// Values.

TEST(GaussianBlurTest, OneRowImpulseRoundsTheUnsignedResult) {
  ZoImage image(5, 1, 1, ZoUInt8, 0);
  const uint8_t row[5] = {0, 0, 255, 0, 0};
  std::memcpy(image.data, row, 5);
  GaussianBlur(image, 1.5f);
  // With radius 1.5, r is 1 and s2 is 0.25, so the side weight is 2^-4 and the sum 1.125. The
  // centre gets 255 / 1.125 = 226.67 and its neighbours 14.17, which round to 227 and 14. The
  // column pass has one pixel per line and leaves them alone.
  const uint8_t expected[5] = {0, 14, 227, 14, 0};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(image.data[x], expected[x]) << "x " << x;
}

struct ConstantCase {
  ZoDataType type;
  float value;
  float radius;
  int width;
  int height;
};

class ConstantImageTest : public ::testing::TestWithParam<ConstantCase> {};

TEST_P(ConstantImageTest, StaysConstantIncludingBorders) {
  const ConstantCase& c = GetParam();
  ZoImage image(c.width, c.height, 2, c.type, 0);
  const ElementConverter writer = LookupConverter(c.type, ZoFloat);
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      for (int ch = 0; ch < 2; ++ch) writer(image.PixelAddress(x, y) + ch * image.elem_size, &c.value);
    }
  }
  GaussianBlur(image, c.radius);
  // Integer types must come back exactly, as rounding absorbs the small error in the weights.
  // Float gets a relative margin, about 0.001 for 97.25, and fabs keeps it positive for -3.5.
  const float tolerance = c.type == ZoFloat ? 1e-5f * std::fabs(c.value) : 0.0f;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      for (int ch = 0; ch < 2; ++ch) {
        ASSERT_NEAR(At(image, x, y, ch), c.value, tolerance) << "(" << x << ", " << y << ")";
      }
    }
  }
}

// The values 255 and 65535 sit at the top of their types, where rounding must not carry past the
// maximum. Several shapes are narrower than the kernel, so some lines have no position with a full
// window.
INSTANTIATE_TEST_SUITE_P(
    TypesAndRadii, ConstantImageTest,
    ::testing::Values(ConstantCase{ZoUInt8, 200.0f, 7.0f, 23, 17},
                      ConstantCase{ZoUInt8, 1.0f, 1.5f, 5, 4},
                      ConstantCase{ZoUInt8, 255.0f, 30.0f, 9, 40},
                      ConstantCase{ZoUInt16, 65535.0f, 5.0f, 31, 12},
                      ConstantCase{ZoUInt16, 1234.0f, 7.0f, 3, 3},
                      ConstantCase{ZoFloat, 97.25f, 7.0f, 40, 33},
                      ConstantCase{ZoFloat, -3.5f, 5.0f, 2, 50}));

TEST(GaussianBlurTest, LineNarrowerThanTheKernelIsTheRenormalisedAverage) {
  ZoImage image(3, 1, 1, ZoFloat, 0);
  const float values[3] = {10.0f, 40.0f, -20.0f};
  std::memcpy(image.data, values, sizeof values);
  GaussianBlur(image, 7.0f);
  const std::vector<float> kernel = ReferenceKernel(7.0f, 7);
  for (int x = 0; x < 3; ++x) {
    double sum = 0.0, weights = 0.0;
    for (int j = 0; j < 3; ++j) {
      // Tap 7 is the centre, so pixel j seen from x uses tap 7 + j - x: x = 0 uses taps 7 to 9 and
      // x = 2 uses 5 to 7.
      sum += kernel[7 - x + j] * values[j];
      weights += kernel[7 - x + j];
    }
    EXPECT_NEAR(At(image, x, 0), sum / weights, 1e-4) << "x " << x;
  }
}

TEST(GaussianBlurTest, KernelIsBaseTwoWithRadiusTaps) {
  // An impulse in the middle of a long row spreads over exactly 2r + 1 pixels,
  // the outermost at 2^-9 of the centre.
  for (const float radius : {5.0f, 7.0f}) {
    const int r = static_cast<int>(radius);
    ZoImage image(41, 1, 1, ZoFloat, 0);
    // At 20 the impulse is far enough from both ends that the pixels it reaches, 13 to 27 for
    // radius 7, have full windows. Border renormalisation then cannot disturb the ratio checked
    // below.
    for (int x = 0; x < 41; ++x) reinterpret_cast<float*>(image.data)[x] = x == 20 ? 1000.0f : 0.0f;
    GaussianBlur(image, radius);
    EXPECT_NEAR(At(image, 20 + r, 0) / At(image, 20, 0), 1.0 / 512.0, 1e-6) << "radius " << radius;
    EXPECT_EQ(At(image, 20 - r - 1, 0), 0.0f);
    EXPECT_EQ(At(image, 20 + r + 1, 0), 0.0f);
    EXPECT_GT(At(image, 20 - r, 0), 0.0f);
  }
}

TEST(GaussianBlurTest, ChannelsShareTheWeights) {
  // Channel 1 holds twice channel 0; scaling by two is exact through every
  // step, so it must stay exactly twice channel 0.
  ZoImage image(29, 13, 2, ZoFloat, 0);
  std::mt19937 generator(7);
  std::uniform_real_distribution<float> value(-100.0f, 100.0f);
  for (int y = 0; y < 13; ++y) {
    float* row = reinterpret_cast<float*>(image.PixelAddress(0, y));
    for (int x = 0; x < 29; ++x) {
      row[2 * x] = value(generator);
      row[2 * x + 1] = 2.0f * row[2 * x];
    }
  }
  GaussianBlur(image, 5.0f);
  for (int y = 0; y < 13; ++y) {
    for (int x = 0; x < 29; ++x) ASSERT_EQ(At(image, x, y, 1), 2.0f * At(image, x, y, 0));
  }
}

struct UnchangedCase {
  const char* name;
  ZoDataType type;
  float radius;
};

class UnchangedTest : public ::testing::TestWithParam<UnchangedCase> {};

// Radii below 1 give the one-tap kernel; invalid radii are refused.
TEST_P(UnchangedTest, LeavesTheImageAsItIs) {
  const UnchangedCase& c = GetParam();
  ZoImage image(11, 7, 3, c.type, 0);
  FillValues(image, 3);
  ZoImage before(11, 7, 3, c.type, 0);
  CopyImage(before, image);
  GaussianBlur(image, c.radius);
  EXPECT_TRUE(SamePixels(image, before)) << c.name;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The radius 1e-30 also underflows to 0 when squared in float, so a kernel that divided by that
// square without care would yield NaN.
INSTANTIATE_TEST_SUITE_P(
    Radii, UnchangedTest,
    ::testing::Values(UnchangedCase{"u8 radius 0.5", ZoUInt8, 0.5f},
                      UnchangedCase{"u16 radius 0.99", ZoUInt16, 0.99f},
                      UnchangedCase{"float radius 0.5", ZoFloat, 0.5f},
                      UnchangedCase{"float tiny radius", ZoFloat, 1e-30f},
                      UnchangedCase{"radius 0", ZoFloat, 0.0f},
                      UnchangedCase{"negative radius", ZoUInt8, -3.0f},
                      UnchangedCase{"NaN radius", ZoFloat, kNaN},
                      UnchangedCase{"infinite radius", ZoFloat, kInf},
                      UnchangedCase{"radius past the cap", ZoUInt8, 3e6f}));

// ---------------------------------------------------------------------------
// The optimised blur against the reference.

struct MatchCase {
  int width;
  int height;
  int channels;
  ZoDataType type;
  float radius;
  int bottom_up;
};

// Serves both the hand-picked shapes and the generated edge lengths. Radii given here must be ones
// the reference can cast to int, so invalid radii belong in UnchangedTest.
class MatchesReferenceTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchesReferenceTest, BitForBit) {
  const MatchCase& c = GetParam();
  ZoImage fast(c.width, c.height, c.channels, c.type, c.bottom_up);
  FillValues(fast, static_cast<uint32_t>(c.width * 131 + c.height * 7 + c.channels));
  ZoImage reference(c.width, c.height, c.channels, c.type, c.bottom_up);
  // Both blurs work in place, so the copy has to be taken before the first one runs.
  CopyImage(reference, fast);
  GaussianBlur(fast, c.radius);
  ReferenceGaussianBlur(reference, c.radius);
  // The comparison is of bytes, so even 0.0 against -0.0 counts as a difference.
  EXPECT_TRUE(SamePixels(fast, reference));
}

INSTANTIATE_TEST_SUITE_P(
    ShapesTypesRadii, MatchesReferenceTest,
    ::testing::Values(MatchCase{1, 1, 1, ZoFloat, 7.0f, 0}, MatchCase{3, 1, 1, ZoFloat, 7.0f, 0},
                      MatchCase{1, 17, 2, ZoFloat, 5.0f, 0}, MatchCase{15, 15, 1, ZoFloat, 7.0f, 0},
                      MatchCase{16, 9, 3, ZoFloat, 7.0f, 0}, MatchCase{97, 61, 2, ZoFloat, 5.0f, 0},
                      MatchCase{97, 61, 3, ZoFloat, 7.0f, 1}, MatchCase{300, 7, 2, ZoFloat, 7.0f, 0},
                      MatchCase{40, 23, 1, ZoFloat, 2.7f, 0}, MatchCase{40, 23, 4, ZoFloat, 20.0f, 0},
                      MatchCase{33, 21, 12, ZoFloat, 3.0f, 0}, MatchCase{45, 30, 2, ZoFloat, 0.5f, 0},
                      MatchCase{37, 19, 4, ZoUInt8, 7.0f, 0}, MatchCase{37, 19, 1, ZoUInt16, 5.0f, 1},
                      MatchCase{25, 18, 2, ZoInt16, 4.0f, 0}, MatchCase{25, 18, 1, ZoDouble, 7.0f, 0},
                      MatchCase{25, 18, 3, ZoFixed16, 3.5f, 0}, MatchCase{20, 20, 1, ZoInt32, 6.0f, 0},
                      MatchCase{64, 64, 11, ZoUInt8, 9.0f, 0}, MatchCase{20, 12, 40, ZoFloat, 3.0f, 0}));

// The cut-off ends go through vector lanes, eight positions at a time on lines of
// up to four elements a position and element by element on wider ones, for radii
// up to 64 (a longer kernel keeps the plain loop): lines of about r and 2r
// positions, where the two ends meet or overlap and a group of lanes is partly
// used, as rows (one to five channels) and as blocks of columns.
std::vector<MatchCase> EdgeCases() {
  std::vector<MatchCase> cases;
  int channels = 0;
  for (const float radius : {7.0f, 9.5f, 64.0f, 65.0f}) {
    const int r = static_cast<int>(radius);
    // For r = 7 these are 6, 7, 8, 13, 14, 15 and 23: below r the far-end loop of the reference is
    // skipped, up to 2r no window is full, and 2r + 1 has exactly one full window.
    for (const int length : {r - 1, r, r + 1, 2 * r - 1, 2 * r, 2 * r + 1, 2 * r + 9}) {
      // Runs 1, 2, 3, 4, 5, 1 and so on without restarting at each radius. Seven lengths against
      // five channel counts means the pairing shifts from one radius to the next.
      channels = channels % 5 + 1;
      const ZoDataType type = channels == 4 ? ZoUInt8 : ZoFloat;
      cases.push_back(MatchCase{length, 3, channels, type, radius, channels % 2});
      // The same length again as a column, in an image two pixels wide.
      cases.push_back(MatchCase{2, length, channels, type, radius, 0});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EdgeLengths, MatchesReferenceTest, ::testing::ValuesIn(EdgeCases()));

// ---------------------------------------------------------------------------
// Progress and failures.

TEST(GaussianBlurTest, ReportsRowsThenColumnsOverHeightPlusWidth) {
  ZoImage image(4, 3, 1, ZoFloat, 0);
  FillValues(image, 1);
  RecordingReporter reporter;
  {
    ReporterScope scope(&reporter);
    GaussianBlur(image, 2.0f);
  }
  // Stops the test on a wrong count, so the loop below cannot index past the end.
  ASSERT_EQ(reporter.fractions.size(), 7u);
  // Three rows report 1/7 to 3/7, then four columns 4/7 to 1. The comparison is exact, so each
  // fraction must equal one float division of the count, not a running sum of sevenths.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(reporter.fractions[i], static_cast<float>(i + 1) / 7.0f);
  EXPECT_EQ(reporter.fractions.back(), 1.0f);
}

TEST(GaussianBlurTest, EmptyHeightStillReportsEveryColumn) {
  ZoImage image(4, 0, 1, ZoFloat, 0);
  RecordingReporter reporter;
  {
    ReporterScope scope(&reporter);
    GaussianBlur(image, 7.0f);
  }
  // With no rows the total is the width alone, so the four columns step by a quarter.
  const std::vector<float> expected = {0.25f, 0.5f, 0.75f, 1.0f};
  EXPECT_EQ(reporter.fractions, expected);
}

using image_test::HeldScratch;

int SlotsInUse() {
  int count = 0;
  for (int slot = 0; slot < ScratchPool::kSlotCount; ++slot) count += TheScratchPool()->in_use[slot];
  return count;
}

TEST(GaussianBlurTest, ExhaustedPoolThrowsAndGivesBackWhatItHeld) {
  // With every slot taken the kernel cannot be had; with one slot free the
  // kernel is had but the row buffer is not, and the kernel must go back.
  for (const int free_slots : {0, 1}) {
    // Slots already taken are counted first, so that exactly free_slots remain whatever was in
    // use: with 2 taken and 1 to stay free, kSlotCount - 3 are held.
    const int before = SlotsInUse();
    HeldScratch held(ScratchPool::kSlotCount - before - free_slots);
    ZoImage image(8, 8, 1, ZoFloat, 0);
    FillValues(image, 2);
    ZoImage copy(8, 8, 1, ZoFloat, 0);
    CopyImage(copy, image);
    EXPECT_THROW(GaussianBlur(image, 3.0f), ZoErr) << free_slots << " free slots";
    // The held slots are still taken here, as they are released only at the end of the iteration.
    // A kernel slot that was not given back would make the count one too high in the second round.
    EXPECT_EQ(SlotsInUse(), ScratchPool::kSlotCount - free_slots);
    EXPECT_TRUE(SamePixels(image, copy)) << "rows were blurred before the failure";
  }
}

}  // namespace
