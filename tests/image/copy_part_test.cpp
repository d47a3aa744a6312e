// CopyPartFrom: conversion between types, orientation, sub-rectangles, clipping,
// and the row fast paths against the plain per-element path.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "image/plain_ops.h"
#include "image/zo_image.h"
#include "image_test_util.h"

namespace {

using image_test::FillRandom;
using image_test::SamePixels;

// Reads channel c of logical pixel (x, y) from an image whose elements are four-byte floats; an
// image of another type would give meaningless values. The memcpy reads the float without needing
// the byte address to be aligned for one.
float FloatAt(const ZoImage& image, int x, int y, int c) {
  float value;
  std::memcpy(&value, image.PixelAddress(x, y) + 4 * c, sizeof value);
  return value;
}

TEST(CopyPartFromTest, BytesToFloatsAndBackKeepValuesUnscaled) {
  ZoImage bytes(64, 1, 4, ZoUInt8, 0);
  // 64 pixels of 4 channels hold 256 elements, so every byte value occurs once and element i lies
  // in pixel i / 4, channel i % 4. Element 130, for instance, is channel 2 of pixel 32.
  for (int i = 0; i < 256; ++i) bytes.data[i] = static_cast<uint8_t>(i);
  ZoImage floats(64, 1, 4, ZoFloat, 0);
  floats.CopyPartFrom(0, 0, bytes, 0, 0, 64, 1);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(FloatAt(floats, i / 4, 0, i % 4), i) << "element " << i;

  ZoImage back(64, 1, 4, ZoUInt8, 0);
  back.CopyPartFrom(0, 0, floats, 0, 0, 64, 1);
  EXPECT_TRUE(SamePixels(back, bytes));
}

TEST(CopyPartFromTest, FloatsTruncateAndWrapIntoBytes) {
  // The fraction is dropped first and the low eight bits are kept after that: 255.9 gives 255, 256
  // wraps to 0, 200.7 gives 200 and -1 becomes 0xFF, which is 255.
  const float values[4] = {255.9f, 256.0f, 200.7f, -1.0f};
  ZoImage floats(1, 1, 4, ZoFloat, 0);
  std::memcpy(floats.data, values, sizeof values);
  ZoImage bytes(1, 1, 4, ZoUInt8, 0);
  bytes.CopyPartFrom(0, 0, floats, 0, 0, 1, 1);
  const uint8_t expected[4] = {255, 0, 200, 255};
  EXPECT_EQ(std::memcmp(bytes.data, expected, 4), 0);
}

TEST(CopyPartFromTest, BottomUpToTopDownCopiesLogicalRowsReversingMemory) {
  ZoImage bottom_up(2, 3, 1, ZoUInt8, 1);
  for (int y = 0; y < 3; ++y) {
    // Writing through PixelAddress ties each value to its logical position, whatever row order the
    // memory has: row y, column x holds 10 * y + x.
    for (int x = 0; x < 2; ++x) *bottom_up.PixelAddress(x, y) = static_cast<uint8_t>(10 * y + x);
  }
  for (ZoDataType type : {ZoUInt8, ZoFloat}) {  // byte-block and converting paths
    ZoImage top_down(2, 3, 1, type, 0);
    top_down.CopyPartFrom(0, 0, bottom_up, 0, 0, 2, 3);
    float logical[2];
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 2; ++x) {
        top_down.ReadPixel(x, y, logical);
        EXPECT_EQ(logical[0], 10 * y + x) << "type " << type << " at (" << x << ", " << y << ")";
      }
    }
    // Memory row 0 of the bottom-up source holds logical row 2.
    float first_memory_row;
    // The destination is a byte image in one pass and a float image in the other. Decoding its
    // first element with the reader of its type lets one check serve both.
    ElementReader(type)(&first_memory_row, top_down.data);
    // 20 is 10 * 2 + 0, the first pixel of the last logical row. The top-down destination starts
    // with logical row 0 instead, so its first element must be 0.
    EXPECT_EQ(bottom_up.data[0], 20);
    EXPECT_EQ(first_memory_row, 0.0f) << "type " << type;
  }
}

TEST(CopyPartFromTest, SubRectangleLandsAtTheDestinationOrigin) {
  ZoImage source(5, 4, 1, ZoUInt8, 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) *source.PixelAddress(x, y) = static_cast<uint8_t>(10 * y + x);
  }
  ZoImage destination(4, 4, 1, ZoUInt8, 0);
  std::memset(destination.data, 0, 16);
  // The destination position comes first, then the source position and the size. Source columns 3
  // to 4 of rows 0 to 1 hold 3, 4, 13 and 14, and they land in columns 1 to 2 of rows 2 to 3.
  destination.CopyPartFrom(1, 2, source, 3, 0, 2, 2);
  const uint8_t expected[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 3, 4, 0}, {0, 13, 14, 0}};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(*destination.PixelAddress(x, y), expected[y][x]) << "(" << x << ", " << y << ")";
    }
  }
}

TEST(CopyPartFromTest, RectanglesOutsideEitherImageAreClipped) {
  ZoImage source(4, 4, 1, ZoUInt8, 0);
  // Source values start at 1, so a 0 in the cleared destination can only mean a pixel that was not
  // written.
  for (int i = 0; i < 16; ++i) source.data[i] = static_cast<uint8_t>(i + 1);
  ZoImage destination(3, 3, 1, ZoUInt8, 0);
  std::memset(destination.data, 0, 9);
  // Starts left of and above the destination and runs past both images.
  destination.CopyPartFrom(-1, -2, source, 0, 0, 100, 100);
  // Destination (0, 0) receives source (1, 2).
  EXPECT_EQ(*destination.PixelAddress(0, 0), *source.PixelAddress(1, 2));
  // Cutting off one column on the left and two rows at the top moves the source start to (1, 2).
  // That leaves 3 columns and 4 - 2 = 2 rows, so (2, 1) is the last pixel copied and takes source
  // (3, 3).
  EXPECT_EQ(*destination.PixelAddress(2, 1), *source.PixelAddress(3, 3));
  EXPECT_EQ(*destination.PixelAddress(0, 2), 0);  // source row 4 does not exist
}

// There is no converter from ZoInt16 to ZoUInt8. The call must then leave the destination alone,
// neither clearing it nor copying raw bytes.
TEST(CopyPartFromTest, UnsupportedPairChangesNothing) {
  ZoImage source(2, 2, 1, ZoInt16, 0);
  FillRandom(source, 1);
  ZoImage destination(2, 2, 1, ZoUInt8, 0);
  std::memset(destination.data, 7, 4);
  destination.CopyPartFrom(0, 0, source, 0, 0, 2, 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(destination.data[i], 7);
}

TEST(CopyPartFromTest, DestinationWithMoreChannelsKeepsItsExtraChannels) {
  ZoImage source(2, 1, 2, ZoFloat, 0);
  const float values[4] = {1, 2, 3, 4};
  std::memcpy(source.data, values, sizeof values);
  ZoImage destination(2, 1, 3, ZoFloat, 0);
  const float nine[3] = {9, 9, 9};
  destination.Fill(nine);
  // Two channels per pixel are copied while each image advances by its own pixel size. Source
  // elements 0 and 1 go to destination elements 0 and 1, and source elements 2 and 3 go to 3 and
  // 4, so the nines at 2 and 5 survive.
  destination.CopyPartFrom(0, 0, source, 0, 0, 2, 1);
  const float expected[6] = {1, 2, 9, 3, 4, 9};
  EXPECT_EQ(std::memcmp(destination.data, expected, sizeof expected), 0);
}

// The float-to-byte row path stores what the ZoUInt8 writer stores, for edge
// values and for arbitrary bit patterns (NaNs, infinities, huge and tiny values).
TEST(CopyPartFromTest, FloatToByteRowsMatchTheWriterForEveryKindOfFloat) {
  // Several values sit at or next to 2^31 and 2^63, where a conversion through a 32-bit or 64-bit
  // integer runs out of range. A row path that used a narrower integer than the writer could
  // differ there.
  std::vector<float> values = {0.0f, -0.0f, 0.5f, -0.5f, 255.9f, 256.0f, -1.0f, -128.5f,
                               16777218.0f, 2147483520.0f, -2147483520.0f, 2147483648.0f,
                               -2147483648.0f, 0x1p40f, 0x1p62f, 0x1p63f, -0x1p63f, 1e30f,
                               1e-40f, FLT_MAX, -FLT_MAX,
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()};
  // The fixed seed gives the same bit patterns on every run, so a failure can be repeated.
  std::mt19937 generator(8);
  for (int i = 0; i < 20000; ++i) {
    const uint32_t bits = generator();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    values.push_back(value);
  }
  const int count = static_cast<int>(values.size());
  ZoImage floats(count, 1, 1, ZoFloat, 0);
  std::memcpy(floats.data, values.data(), values.size() * sizeof(float));
  ZoImage bytes(count, 1, 1, ZoUInt8, 0);
  bytes.CopyPartFrom(0, 0, floats, 0, 0, count, 1);
  for (int i = 0; i < count; ++i) {
    uint8_t expected = 0;
    ElementWriter(ZoUInt8)(&expected, &values[i]);
    ASSERT_EQ(bytes.data[i], expected) << "first difference at x = " << i << ", value " << values[i];
  }
}

// Fast paths against the plain path, over types, orientations, padded borrowed
// rows and sub-rectangles.
struct FastCase {
  ZoDataType destination_type;
  ZoDataType source_type;
  int destination_bottom_up;
  int source_bottom_up;
  // x and y are the position in the destination. The rectangle is handed over unclipped, so it may
  // start at negative coordinates or reach past either image.
  int x, y, source_x, source_y, width, height;
};

class CopyFastPathTest : public ::testing::TestWithParam<FastCase> {};

// A borrowed image with four spare bytes at the end of every row.
struct PaddedImage {
  // An 8 pixel wide, 3 channel byte image gets a stride of 8 * 3 + 4 = 28. The image starts 8
  // bytes into the buffer, so writes just before the first row show up as changed 0xEE bytes, like
  // writes into the row padding.
  PaddedImage(int width, int height, int channels, ZoDataType type, int bottom_up)
      : row_stride(width * channels * ElementSize(type) + 4),
        memory(static_cast<size_t>(row_stride) * height + 8, 0xEE),
        image(memory.data() + 8, width, height, row_stride, channels, type, bottom_up) {}
  // The declaration order matters: members are initialised in this order, memory is sized from
  // row_stride, and image points into memory.
  int row_stride;
  std::vector<uint8_t> memory;
  ZoImage image;
};

TEST_P(CopyFastPathTest, MatchesThePlainPath) {
  const FastCase& c = GetParam();
  const int channels = 3;
  PaddedImage source(9, 7, channels, c.source_type, c.source_bottom_up);
  FillRandom(source.image, 11);
  PaddedImage fast(8, 6, channels, c.destination_type, c.destination_bottom_up);
  PaddedImage plain(8, 6, channels, c.destination_type, c.destination_bottom_up);
  // Both destinations start from the same seed, so pixels outside the copied rectangle are equal
  // as well, unless one of the paths touches them.
  FillRandom(fast.image, 5);
  FillRandom(plain.image, 5);

  fast.image.CopyPartFrom(c.x, c.y, source.image, c.source_x, c.source_y, c.width, c.height);
  // The plain path takes a region that is already clipped, so the raw rectangle goes through
  // ClipCopyRegion first. The fast call gets the same raw rectangle and clips it itself.
  const CopyRegion region = ClipCopyRegion(plain.image, c.x, c.y, source.image, c.source_x,
                                           c.source_y, c.width, c.height);
  PlainCopyRegion(plain.image, source.image, region,
                  LookupConverter(c.destination_type, c.source_type));
  EXPECT_TRUE(SamePixels(fast.image, plain.image));
  EXPECT_EQ(fast.memory, plain.memory) << "padding or bytes outside the pixels differ";
}

// The last case asks for 20 x 20 pixels at (-2, 1). Clipping moves the source start to column 2,
// which leaves 9 - 2 = 7 columns, and the destination has 6 - 1 = 5 rows left.
INSTANTIATE_TEST_SUITE_P(
    TypesAndLayouts, CopyFastPathTest,
    ::testing::Values(FastCase{ZoUInt8, ZoUInt8, 0, 0, 0, 0, 0, 0, 8, 6},
                      FastCase{ZoUInt8, ZoUInt8, 1, 0, 1, 2, 0, 1, 5, 3},
                      FastCase{ZoFloat, ZoFloat, 0, 1, 0, 0, 1, 1, 8, 6},
                      FastCase{ZoFloat, ZoUInt8, 0, 0, 0, 0, 0, 0, 8, 6},
                      FastCase{ZoFloat, ZoUInt8, 1, 0, 2, 1, 3, 2, 4, 4},
                      FastCase{ZoUInt8, ZoFloat, 0, 1, 0, 0, 0, 0, 8, 6},
                      FastCase{ZoUInt8, ZoFloat, 1, 1, 3, 0, 0, 2, 5, 5},
                      FastCase{ZoUInt16, ZoUInt8, 0, 0, 0, 0, 0, 0, 8, 6},
                      FastCase{ZoDouble, ZoFloat, 1, 0, 0, 0, 0, 0, 8, 6},
                      FastCase{ZoFloat, ZoInt32, 0, 0, -2, 1, 0, 0, 20, 20}));

}  // namespace
