// The reduction by two that leaves its source alone against the one that smooths
// the source in place: the same destination, bit for bit, for every shape, the
// source untouched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow/pyramid_filters.h"
#include "flow_test_util.h"

namespace {

using flow_test::FillUniform;
using flow_test::FillWith;
using flow_test::SameFloats;

struct Shape {
  int width, height;
  int destination_width, destination_height;  // -1: half the source
  int bottom_up;
  int row_padding;  // spare bytes after every source row (a borrowed record)
};

TEST(ReduceByTwoFromTest, GivesReduceByTwosDestinationAndKeepsTheSource) {
  const Shape shapes[] = {
      {1, 1, -1, -1, 0, 0},     {2, 2, -1, -1, 0, 0},  {3, 3, -1, -1, 0, 0},
      {4, 5, -1, -1, 0, 0},     {5, 3, -1, -1, 1, 0},  {7, 5, 6, 6, 0, 0},  // oversized
      {360, 243, -1, -1, 0, 0}, {61, 61, -1, -1, 1, 12}, {1920, 9, -1, -1, 0, 0},
      {9, 600, -1, -1, 0, 4},   {960, 540, -1, -1, 0, 0},
  };
  uint32_t seed = 3;
  for (const Shape& s : shapes) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    const int row_stride = s.width * 4 + s.row_padding;
    std::vector<uint8_t> memory(static_cast<size_t>(row_stride) * s.height);
    ZoImage source(memory.data(), s.width, s.height, row_stride, 1, ZoFloat, s.bottom_up);
    FillUniform(source, ++seed, -50.0f, 300.0f);
    ZoImage before(s.width, s.height, 1, ZoFloat, 0);
    flow_test::CopyFloats(before, source);
    ZoImage smoothed_copy(s.width, s.height, 1, ZoFloat, 0);
    flow_test::CopyFloats(smoothed_copy, source);

    const int width = s.destination_width < 0 ? s.width / 2 : s.destination_width;
    const int height = s.destination_height < 0 ? s.height / 2 : s.destination_height;
    if (width == 0 || height == 0) continue;
    ZoImage expected(width, height, 1, ZoFloat, s.bottom_up);
    ZoImage actual(width, height, 1, ZoFloat, s.bottom_up);
    FillWith(expected, [](int, int, int) { return -1.0; });
    FillWith(actual, [](int, int, int) { return -1.0; });
    ReduceByTwo(smoothed_copy, expected);
    ReduceByTwoFrom(source, actual);
    EXPECT_TRUE(SameFloats(expected, actual));
    EXPECT_TRUE(SameFloats(before, source)) << "the source is left as it was";
  }
}

// A source of another element type goes through a smoothed copy.
TEST(ReduceByTwoFromTest, OtherElementTypesGiveReduceByTwosDestination) {
  ZoImage source(33, 21, 1, ZoUInt8, 0);
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x) *source.PixelAddress(x, y) = static_cast<uint8_t>(x * 7 + y * 13);
  ZoImage copy(33, 21, 1, ZoUInt8, 0);
  copy.CopyPartFrom(0, 0, source, 0, 0, 33, 21);
  ZoImage expected(16, 10, 1, ZoFloat, 0);
  ZoImage actual(16, 10, 1, ZoFloat, 0);
  ReduceByTwo(copy, expected);
  ReduceByTwoFrom(source, actual);
  EXPECT_TRUE(SameFloats(expected, actual));
}

}  // namespace
