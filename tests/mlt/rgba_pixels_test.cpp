// The fast RGBA <-> host pixel conversions against their plain reference, byte
// for byte, at every count around the vector step (the tail done by the plain
// loop) and from unaligned addresses, with wide vectors on and off.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "image/wide_vectors.h"
#include "mlt/rgba_pixels.h"

namespace {

typedef void (*Conversion)(const uint8_t*, uint8_t*, std::size_t);

struct ConversionCase {
  const char* name;
  Conversion fast;
  Conversion plain;
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class RgbaPixelsTest : public testing::TestWithParam<ConversionCase> {
 protected:
  void TearDown() override { SetWideVectorsEnabled(true); }
};

// Every byte different, so that a byte taken from the wrong place shows.
std::vector<uint8_t> Bytes(std::size_t size) {
  std::vector<uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

TEST_P(RgbaPixelsTest, FastEqualsPlainAtEveryCountAndOffset) {
  const ConversionCase& c = GetParam();
  constexpr std::size_t kGuard = 8;  // bytes after the pixels that must stay as they were
  for (bool wide : {true, false}) {
    SetWideVectorsEnabled(wide);
    for (std::size_t offset = 0; offset < 4; ++offset) {
      for (std::size_t count = 0; count <= 41; ++count) {
        const std::vector<uint8_t> in = Bytes(offset + 4 * count);
        std::vector<uint8_t> fast(offset + 4 * count + kGuard, 0xA5);
        std::vector<uint8_t> plain = fast;
        c.fast(in.data() + offset, fast.data() + offset, count);
        c.plain(in.data() + offset, plain.data() + offset, count);
        ASSERT_EQ(fast, plain) << c.name << " wide " << wide << " offset " << offset << " count "
                               << count;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothWays, RgbaPixelsTest,
    testing::Values(ConversionCase{"RgbaToHost", ConvertRgbaToHost, PlainConvertRgbaToHost},
                    ConversionCase{"HostToRgba", ConvertHostToRgba, PlainConvertHostToRgba}),
    [](const testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

// The plain reference itself: one pixel each way, and there and back again;
// host pixels to RGB leave alpha out.
TEST(RgbaPixels, PlainTurnsThePixelsBytes) {
  const uint8_t rgba[4] = {10, 20, 30, 40};
  uint8_t host[4], back[4];
  PlainConvertRgbaToHost(rgba, host, 1);
  EXPECT_EQ(std::vector<uint8_t>(host, host + 4), (std::vector<uint8_t>{40, 10, 20, 30}));
  PlainConvertHostToRgba(host, back, 1);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(rgba, rgba + 4));
  uint8_t rgb[4] = {0, 0, 0, 0xA5};  // the byte after the pixel stays
  ConvertHostToRgb(host, rgb, 1);
  EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 4), (std::vector<uint8_t>{10, 20, 30, 0xA5}));
}

}  // namespace
