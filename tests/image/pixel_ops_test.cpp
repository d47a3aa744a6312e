// MapFrom, MapInPlace, Fill and Subtract, including empty images and the fast
// paths against the plain ones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/plain_ops.h"
#include "image/progress.h"
#include "image/zo_image.h"
#include "image_test_util.h"

namespace {

using image_test::FillRandom;
using image_test::SamePixels;

// Records progress reports and functor calls in one ordered log.
struct EventLog {
  std::vector<std::string> events;
};

// Keeps two records of each report: the text goes to the shared log, where its order against
// functor events shows, and the raw float goes to fractions for exact comparison.
class LoggingReporter : public ProgressReporter {
 public:
  explicit LoggingReporter(EventLog& log) : log_(log) {}
  void Report(float fraction) override {
    // std::to_string prints six decimals, so a quarter becomes "report 0.250000"; the expected
    // strings must use that form.
    log_.events.push_back("report " + std::to_string(fraction));
    fractions.push_back(fraction);
  }
  std::vector<float> fractions;

 private:
  EventLog& log_;
};

// Writes source + 1 into the destination (one float channel) and logs the row
// of the first pixel of each row.
class AddOneFunctor : public PixelFunctor {
 public:
  AddOneFunctor(EventLog& log, const ZoImage& destination) : log_(log), destination_(destination) {}
  void Apply(void* destination, const void* source) override {
    float value;
    std::memcpy(&value, source, sizeof value);
    value += 1.0f;
    std::memcpy(destination, &value, sizeof value);
    // The functor gets only addresses, so the row is found by comparing the destination with the
    // start of each row. A pixel with x above 0 matches no row and logs nothing, which leaves one
    // "row" event per row mapped from x = 0.
    for (int y = 0; y < destination_.height; ++y) {
      if (destination == destination_.PixelAddress(0, y)) log_.events.push_back("row " + std::to_string(y));
    }
    ++calls;
    // The comparison adds 1 when both pointers are equal and 0 otherwise.
    same_address_calls += destination == source;
  }
  int calls = 0;
  int same_address_calls = 0;

 private:
  EventLog& log_;
  const ZoImage& destination_;
};

// Installs a reporter for one test and removes it on every path out.
class MapTest : public ::testing::Test {
 protected:
  void SetUp() override { SetProgressReporter(&reporter); }
  void TearDown() override { SetProgressReporter(nullptr); }
  EventLog log;
  // Must stay declared after log: members are constructed in declaration order, and the reporter
  // binds a reference to log.
  LoggingReporter reporter{log};
};

// The source is bottom-up and the destination top-down, so a mapping that paired rows by memory
// order would give wrong values. Pixel (1, 2) holds 10 * 2 + 1 = 21 in the source and must arrive
// as 22. With four rows, row y is announced as (y + 1) / 4.
TEST_F(MapTest, MapFromReportsEachRowsFractionBeforeTheRow) {
  ZoImage source(2, 4, 1, ZoFloat, 1);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 2; ++x) {
      const float value = static_cast<float>(10 * y + x);
      source.WritePixel(x, y, &value);
    }
  }
  ZoImage destination(2, 4, 1, ZoFloat, 0);
  AddOneFunctor functor(log, destination);
  destination.MapFrom(source, functor);

  const std::vector<std::string> expected = {
      "report 0.250000", "row 0", "report 0.500000", "row 1",
      "report 0.750000", "row 2", "report 1.000000", "row 3"};
  EXPECT_EQ(log.events, expected);
  EXPECT_EQ(functor.calls, 8);
  float value;
  destination.ReadPixel(1, 2, &value);
  EXPECT_EQ(value, 22.0f);  // logical pixels pair up across orientations
}

TEST_F(MapTest, MapFromFractionsAreComputedInFloat) {
  ZoImage image(1, 3, 1, ZoFloat, 0);
  AddOneFunctor functor(log, image);
  image.MapFrom(image, functor);
  // Compared without tolerance, so each fraction must equal the float quotient of y + 1 and the
  // height bit for bit.
  const std::vector<float> expected = {1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
  EXPECT_EQ(reporter.fractions, expected);
}

// The common area is 2 x 2, hence 4 functor calls. Reports follow the destination's height
// instead: its rows 2 and 3 have no source pixels but are still reported, giving 4 fractions.
TEST_F(MapTest, MapFromASmallerSourceMapsOnlyTheCommonArea) {
  ZoImage source(2, 2, 1, ZoFloat, 0);
  ZoImage destination(3, 4, 1, ZoFloat, 0);
  AddOneFunctor functor(log, destination);
  destination.MapFrom(source, functor);
  EXPECT_EQ(functor.calls, 4);
  EXPECT_EQ(reporter.fractions.size(), 4u);
}

// Starting from zero, a result of exactly 1 shows that the checked pixel was mapped once and not
// twice.
TEST_F(MapTest, MapInPlacePassesOnePixelTwiceAndReportsNothing) {
  ZoImage image(3, 2, 1, ZoFloat, 1);
  const float zero = 0.0f;
  image.Fill(&zero);
  AddOneFunctor functor(log, image);
  image.MapInPlace(functor);
  EXPECT_EQ(functor.calls, 6);
  EXPECT_EQ(functor.same_address_calls, 6);
  EXPECT_TRUE(reporter.fractions.empty());
  float value;
  image.ReadPixel(2, 1, &value);
  EXPECT_EQ(value, 1.0f);
}

// Covers the three ways an image can be empty: no rows, no columns, and a 4 x 4 shape over null
// data. Only the functor calls are counted; Fill, Subtract and CopyPartFrom just have to return
// without touching memory, even when the copy asks for 4 x 4 pixels.
TEST_F(MapTest, EmptyImagesCallNothing) {
  ZoImage no_rows(4, 0, 1, ZoFloat, 0);
  ZoImage no_columns(0, 4, 1, ZoFloat, 0);
  ZoImage unwrapped(nullptr, 4, 4, 16, 1, ZoFloat, 0);
  for (ZoImage* image : {&no_rows, &no_columns, &unwrapped}) {
    AddOneFunctor functor(log, *image);
    image->MapFrom(*image, functor);
    image->MapInPlace(functor);
    const float value = 1.0f;
    image->Fill(&value);
    image->Subtract(*image);
    image->CopyPartFrom(0, 0, *image, 0, 0, 4, 4);
    EXPECT_EQ(functor.calls, 0);
  }
}

TEST(FillTest, ZeroClearsAThreeChannelFloatImage) {
  ZoImage image(5, 4, 3, ZoFloat, 0);
  // Random contents first, so that an element Fill skipped would show up as nonzero.
  FillRandom(image, 3);
  const float zeros[3] = {0, 0, 0};
  image.Fill(zeros);
  for (int i = 0; i < 5 * 4 * 3; ++i) {
    float value;
    // Walks the buffer as 60 consecutive floats, which relies on an image that owns its memory
    // having no padding between rows.
    std::memcpy(&value, image.data + 4 * i, sizeof value);
    ASSERT_EQ(value, 0.0f) << "element " << i;
  }
}

TEST(FillTest, MatchesPlainFillAndLeavesRowPaddingAlone) {
  // 4 bytes x 2 channels x 5 pixels = 40 bytes of pixels, then 6 bytes of padding. The stride of
  // 46 is no multiple of 4, so the second row does not start on a float boundary.
  const int row_stride = 4 * 2 * 5 + 6;
  for (int bottom_up : {0, 1}) {
    std::vector<uint8_t> fast_memory(row_stride * 3, 0xEE), plain_memory(row_stride * 3, 0xEE);
    ZoImage fast(fast_memory.data(), 5, 3, row_stride, 2, ZoFloat, bottom_up);
    ZoImage plain(plain_memory.data(), 5, 3, row_stride, 2, ZoFloat, bottom_up);
    const float value[2] = {1.5f, -2.0f};
    fast.Fill(value);
    PlainFill(plain, value);
    EXPECT_TRUE(SamePixels(fast, plain));
    // SamePixels looks at pixels only; comparing the whole buffers covers the padding too.
    EXPECT_EQ(fast_memory, plain_memory) << "bottom_up " << bottom_up;
    // Byte 40 is the first padding byte of the first row in memory. Checking it against the
    // initial 0xEE catches the case where both fills overwrite the padding alike, which the
    // comparison above would miss.
    EXPECT_EQ(fast_memory[4 * 2 * 5], 0xEE);
  }
}

TEST(FillTest, CopiesTheValueUnconverted) {
  ZoImage image(2, 2, 2, ZoUInt16, 0);
  const uint16_t value[2] = {0xBEEF, 7};
  image.Fill(value);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(image.data + 4 * i, value, 4), 0);
}

// Source and destination are the same memory, so each element must be read before it is
// overwritten. The float case needs finite contents, which FillRandom provides: infinity or NaN
// minus itself is NaN, not 0.
TEST(SubtractTest, ImageMinusItselfIsZero) {
  for (ZoDataType type : {ZoFloat, ZoUInt8, ZoInt16}) {
    ZoImage image(6, 5, 2, type, 1);
    FillRandom(image, 9);
    image.Subtract(image);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 6; ++x) {
        float pixel[2];
        image.ReadPixel(x, y, pixel);
        ASSERT_EQ(pixel[0], 0.0f) << "type " << type << " at (" << x << ", " << y << ")";
        ASSERT_EQ(pixel[1], 0.0f) << "type " << type << " at (" << x << ", " << y << ")";
      }
    }
  }
}

// 10 - 20 = -10, which wraps modulo 256 to 246 rather than clamping to 0.
TEST(SubtractTest, ByteDifferencesWrap) {
  ZoImage a(1, 1, 1, ZoUInt8, 0), b(1, 1, 1, ZoUInt8, 0);
  a.data[0] = 10;
  b.data[0] = 20;
  a.Subtract(b);
  EXPECT_EQ(a.data[0], 246);
}

// 0.5 - (-3) = 3.5; converting the float operand to an integer first would lose the half.
TEST(SubtractTest, MixedTypesSubtractInFloat) {
  ZoImage a(1, 1, 1, ZoFloat, 0), b(1, 1, 1, ZoInt16, 0);
  const float value = 0.5f;
  const int16_t other = -3;
  std::memcpy(a.data, &value, 4);
  std::memcpy(b.data, &other, 2);
  a.Subtract(b);
  float result;
  a.ReadPixel(0, 0, &result);
  EXPECT_EQ(result, 3.5f);
}

TEST(SubtractTest, FloatFastPathMatchesPlainPath) {
  for (int other_bottom_up : {0, 1}) {
    // The other image is larger, 9 x 6 against 7 x 5, so both paths must also agree on limiting
    // the work to the common area.
    ZoImage fast(7, 5, 2, ZoFloat, 0), plain(7, 5, 2, ZoFloat, 0), other(9, 6, 2, ZoFloat, other_bottom_up);
    FillRandom(fast, 21);
    // The same seed as for fast gives both images identical starting pixels.
    FillRandom(plain, 21);
    FillRandom(other, 22);
    fast.Subtract(other);
    PlainSubtract(plain, other);
    EXPECT_TRUE(SamePixels(fast, plain)) << "other bottom_up " << other_bottom_up;
  }
}

}  // namespace
