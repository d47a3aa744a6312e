// The five-tap pyramid smoothing and the reduction by two.
#include "flow/pyramid_filters.h"

#include <gtest/gtest.h>

#include <memory>

#include "flow_test_util.h"
#include "image/worker_threads.h"
#include "reference_kernels.h"

namespace {

using flow_test::FillUniform;
using flow_test::FillWith;
using flow_test::Get;
using flow_test::SameFloats;

// Checks the five-tap smoothing, the band-pass step and the reduction by two against hand-worked
// weights and reference kernels, mostly by exact float comparison. A typical test fills an image
// from a fixed seed, copies it, runs the reference on the copy and the filter on the original,
// then compares the two. The copy has to be made first, because the smoothing and ReduceByTwo
// overwrite their source. The band-pass tests also start worker threads, which their fixture stops
// after each case. Images from the row helper belong to the caller, who deletes them.
ZoImage* NewRow(std::initializer_list<float> values) {
  ZoImage* image = new ZoImage(static_cast<int>(values.size()), 1, 1, ZoFloat, 0);
  int x = 0;
  for (float v : values) flow_test::Set(*image, x++, 0, 0, v);
  return image;
}

TEST(PyramidSmoothTest, ShortRowsRenormaliseOverTheTapsInside) {
  const float p0 = 10.0f, p1 = 70.0f, p2 = -30.0f;
  ZoImage* two = NewRow({p0, p1});
  PyramidSmooth(*two);
  // The weights are 0.4 at the centre, 0.25 one pixel away and 0.05 two away. Taps outside the row
  // are dropped and the sum is divided by the weight left: (4 + 17.5) / 0.65 = 33.08 here.
  EXPECT_NEAR(Get(*two, 0, 0), (0.4 * p0 + 0.25 * p1) / 0.65, 1e-4);
  EXPECT_NEAR(Get(*two, 1, 0), (0.25 * p0 + 0.4 * p1) / 0.65, 1e-4);
  ZoImage* three = NewRow({p0, p1, p2});
  PyramidSmooth(*three);
  EXPECT_NEAR(Get(*three, 0, 0), (0.4 * p0 + 0.25 * p1 + 0.05 * p2) / 0.7, 1e-4);
  // The middle pixel loses both outer taps, so the divisor is 0.25 + 0.4 + 0.25 = 0.9 and the
  // result (2.5 + 28 - 7.5) / 0.9 = 25.56.
  EXPECT_NEAR(Get(*three, 1, 0), (0.25 * p0 + 0.4 * p1 + 0.25 * p2) / 0.9, 1e-4);
  ZoImage* one = NewRow({p1});
  PyramidSmooth(*one);
  // Compared exactly: a lone pixel must not pick up rounding from being weighted and divided.
  EXPECT_EQ(Get(*one, 0, 0), p1);
  delete two;
  delete three;
  delete one;
}

TEST(PyramidSmoothTest, OnePixelWideOrHighLinesPassThroughUnchanged) {
  // Width 1: rows are untouched and only the columns are smoothed; height 1
  // likewise for columns.
  for (const bool wide : {false, true}) {
    const int w = wide ? 23 : 1;
    const int h = wide ? 1 : 23;
    ZoImage image(w, h, 1, ZoFloat, 0);
    FillUniform(image, 5, 0.0f, 255.0f);
    ZoImage expected(w, h, 1, ZoFloat, 0);
    flow_test::CopyFloats(expected, image);
    flow_test::ReferencePyramidSmooth(expected);
    PyramidSmooth(image);
    EXPECT_TRUE(SameFloats(image, expected)) << (wide ? "one row" : "one column");
  }
}

TEST(PyramidSmoothTest, ConstantImageStaysConstant) {
  ZoImage image(17, 9, 1, ZoFloat, 0);
  // Dividing by the weight inside the image keeps a flat image flat up to its borders; the
  // tolerance below only absorbs float rounding.
  FillWith(image, [](int, int, int) { return 123.0; });
  PyramidSmooth(image);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 17; ++x) ASSERT_NEAR(Get(image, x, y), 123.0f, 1e-4f) << x << ", " << y;
  }
}

struct ShapeCase {
  int width;
  int height;
  int bottom_up;
};

class PyramidSmoothReferenceTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(PyramidSmoothReferenceTest, MatchesTheRuleBitForBit) {
  const ShapeCase& c = GetParam();
  ZoImage image(c.width, c.height, 1, ZoFloat, c.bottom_up);
  // The seed comes from the shape, for example 64 + 3700 = 3764 for 64 x 37, so each listed shape
  // gets its own repeatable data.
  FillUniform(image, static_cast<uint32_t>(c.width + 100 * c.height), -50.0f, 300.0f);
  ZoImage expected(c.width, c.height, 1, ZoFloat, c.bottom_up);
  flow_test::CopyFloats(expected, image);
  flow_test::ReferencePyramidSmooth(expected);
  PyramidSmooth(image);
  EXPECT_TRUE(SameFloats(image, expected));
}

INSTANTIATE_TEST_SUITE_P(Shapes, PyramidSmoothReferenceTest,
                         ::testing::Values(ShapeCase{2, 2, 0}, ShapeCase{3, 5, 0},
                                           ShapeCase{4, 4, 1}, ShapeCase{5, 3, 0},
                                           ShapeCase{64, 37, 0}, ShapeCase{181, 122, 1}));

// BandPass against its plain steps (copy, smooth, subtract), split over threads,
// with a copy of the level's size and, taking the plain steps, a wider one.
class BandPassTest : public ::testing::TestWithParam<ShapeCase> {
 protected:
  void TearDown() override { StopWorkerThreads(); }
};

TEST_P(BandPassTest, GivesTheFloatsOfCopySmoothAndSubtract) {
  const ShapeCase& c = GetParam();
  ZoImage level(c.width, c.height, 1, ZoFloat, c.bottom_up);
  FillUniform(level, static_cast<uint32_t>(7 * c.width + c.height), -50.0f, 300.0f);
  for (int wider_copy : {0, 1}) {
    // The copy has the opposite row order to the level and starts with the same seeded floats
    // every time. That matters for the wider copy, whose extra column is never overwritten by the
    // level but takes part in the smoothing.
    const auto new_copy = [&] {
      auto copy = std::make_unique<ZoImage>(c.width + wider_copy, c.height, 1, ZoFloat,
                                            1 - c.bottom_up);
      FillUniform(*copy, 5, 1.0f, 2.0f);
      return copy;
    };
    ZoImage expected(c.width, c.height, 1, ZoFloat, c.bottom_up);
    flow_test::CopyFloats(expected, level);
    const auto expected_smoothed = new_copy();
    // Only the level's columns are copied. In the wider copy the last column keeps its fill and
    // reaches the two columns beside it through the taps.
    expected_smoothed->CopyPartFrom(0, 0, expected, 0, 0, c.width, c.height);
    PyramidSmooth(*expected_smoothed);
    expected.Subtract(*expected_smoothed);
    // Every thread count gets a new band and a new copy, since BandPass writes its results into
    // both.
    for (int threads : {1, 4, 9}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, wider copy " << wider_copy);
      StartWorkerThreads(threads);
      ZoImage band(c.width, c.height, 1, ZoFloat, c.bottom_up);
      flow_test::CopyFloats(band, level);
      const auto smoothed = new_copy();
      BandPass(band, *smoothed);
      EXPECT_TRUE(SameFloats(band, expected));
      EXPECT_TRUE(SameFloats(*smoothed, *expected_smoothed));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, BandPassTest,
                         ::testing::Values(ShapeCase{2, 2, 0}, ShapeCase{5, 3, 1},
                                           ShapeCase{64, 37, 0}, ShapeCase{181, 122, 1},
                                           ShapeCase{480, 270, 0}));

TEST(PyramidSmoothTest, NonFloatImagesGoThroughTheirConverters) {
  // A ZoUInt8 image is smoothed in floats and truncated on writing.
  ZoImage bytes(6, 4, 1, ZoUInt8, 0);
  ZoImage floats(6, 4, 1, ZoFloat, 0);
  // Fills both images with the same values in row order: i = 7 is pixel (1, 1) and gets 259 % 251
  // = 8.
  for (int i = 0; i < 24; ++i) {
    bytes.data[i] = static_cast<uint8_t>(i * 37 % 251);
    flow_test::Set(floats, i % 6, i / 6, 0, static_cast<float>(bytes.data[i]));
  }
  PyramidSmooth(bytes);
  // Rows first, then columns, each result truncated: reproduce with the float
  // reference applied in two truncating steps.
  std::vector<float> line;
  for (int y = 0; y < 4; ++y) {
    line.assign(6, 0.0f);
    for (int x = 0; x < 6; ++x) line[x] = Get(floats, x, y);
    flow_test::ReferenceSmoothLine(line);
    for (int x = 0; x < 6; ++x) flow_test::Set(floats, x, y, 0, std::trunc(line[x]));
  }
  // The columns must read the truncated row results, so this loop cannot be merged with or moved
  // before the row loop.
  for (int x = 0; x < 6; ++x) {
    line.assign(4, 0.0f);
    for (int y = 0; y < 4; ++y) line[y] = Get(floats, x, y);
    flow_test::ReferenceSmoothLine(line);
    for (int y = 0; y < 4; ++y) {
      EXPECT_EQ(bytes.data[y * 6 + x], static_cast<uint8_t>(std::trunc(line[y]))) << x << ", " << y;
    }
  }
}

TEST(PyramidSmoothTest, OtherChannelCountsReportAndLeaveTheImage) {
  ZoImage image(8, 8, 2, ZoFloat, 0);
  FillUniform(image, 9, 0.0f, 10.0f);
  ZoImage before(8, 8, 2, ZoFloat, 0);
  flow_test::CopyFloats(before, image);
  ::testing::internal::CaptureStderr();
  PyramidSmooth(image);
  // The whole captured text is compared, so any further output on stderr fails the test too.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error!\n");
  EXPECT_TRUE(SameFloats(image, before));
}

TEST(ReduceByTwoTest, TakesOddPixelsOfTheSmoothedSource) {
  for (const auto& size : {std::make_pair(5, 3), std::make_pair(360, 243), std::make_pair(61, 61)}) {
    ZoImage source(size.first, size.second, 1, ZoFloat, 0);
    FillUniform(source, 11, 0.0f, 255.0f);
    ZoImage smoothed(size.first, size.second, 1, ZoFloat, 0);
    flow_test::CopyFloats(smoothed, source);
    flow_test::ReferencePyramidSmooth(smoothed);
    // Integer division drops the odd row or column: 5 x 3 gives 2 x 1, whose last pixel comes from
    // (3, 1) of the source.
    ZoImage destination(size.first / 2, size.second / 2, 1, ZoFloat, 0);
    ReduceByTwo(source, destination);
    EXPECT_TRUE(SameFloats(source, smoothed)) << "the source is smoothed in place";
    for (int y = 0; y < destination.height; ++y) {
      for (int x = 0; x < destination.width; ++x) {
        ASSERT_EQ(Get(destination, x, y), Get(smoothed, 2 * x + 1, 2 * y + 1))
            << size.first << "x" << size.second << " at (" << x << ", " << y << ")";
      }
    }
  }
}

TEST(ReduceByTwoTest, OversizedDestinationIsWrittenOnlyWhereTheSourceReaches) {
  ZoImage source(7, 5, 1, ZoFloat, 0);
  FillUniform(source, 12, 0.0f, 255.0f);
  ZoImage destination(6, 6, 1, ZoFloat, 0);
  FillWith(destination, [](int, int, int) { return -1.0; });
  ReduceByTwo(source, destination);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      // A 7 x 5 source fills only 3 x 2 pixels. The rest must keep the -1, a value that averages
      // of 0 to 255 cannot produce.
      if (x < 3 && y < 2) {
        // The source already holds its smoothed values here, because ReduceByTwo smoothed it in
        // place.
        EXPECT_EQ(Get(destination, x, y), Get(source, 2 * x + 1, 2 * y + 1));
      } else {
        EXPECT_EQ(Get(destination, x, y), -1.0f) << x << ", " << y;
      }
    }
  }
}

}  // namespace
