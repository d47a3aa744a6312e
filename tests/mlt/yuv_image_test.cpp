// The link's YUV conversions: split over the core's threads they give the
// bytes of the whole-image reference, both layouts, both ways, at any thread
// count and size; the reference reads each matrix and range as it should and
// puts the host's alpha first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "effect/core_threads.h"
#include "mlt/yuv_image.h"

namespace {

const char* NameOf(MltYuv layout) { return layout == MltYuv::k420Planar ? "4:2:0" : "4:2:2"; }

// Bytes that differ from pixel to pixel and plane to plane, so that a byte read
// from the wrong place or a row computed from the wrong rows shows.
std::vector<uint8_t> Pattern(std::size_t size) {
  std::vector<uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>((i * 37u + (i / 61u) * 11u + (i * i) % 7u) & 0xffu);
  return bytes;
}

HostImage PatternHost(int width, int height) {
  HostImage host = HostImage::Unset(width, height);
  const std::vector<uint8_t> bytes = Pattern(host.ByteCount());
  std::copy(bytes.begin(), bytes.end(), host.bytes());
  return host;
}

// Where byte `i` of an image in `layout` lies: its plane and (x, y) there.
std::string PlaceOfByte(MltYuv layout, int width, int height, std::size_t i) {
  std::ostringstream place;
  const std::size_t luma = static_cast<std::size_t>(width) * height;
  if (layout == MltYuv::k422Packed) {
    place << "(x " << (i % (2u * width)) / 2u << ", y " << i / (2u * width) << ")";
  } else if (i < luma) {
    place << "Y (x " << i % width << ", y " << i / width << ")";
  } else {
    const std::size_t c = (i - luma) % (luma / 4u);
    place << (i - luma < luma / 4u ? "U" : "V") << " (x " << c % (width / 2u) << ", y "
          << c / (width / 2u) << ")";
  }
  return place.str();
}

// "" when the images are equal, else the first pixel that differs.
std::string FirstDifference(const HostImage& a, const HostImage& b) {
  for (std::size_t i = 0; i < a.ByteCount(); ++i) {
    if (a.bytes()[i] != b.bytes()[i]) {
      std::ostringstream place;
      place << "host pixel (x " << (i / 4u) % a.width() << ", y " << (i / 4u) / a.width()
            << ") byte " << i % 4u << ": " << int(a.bytes()[i]) << " against " << int(b.bytes()[i]);
      return place.str();
    }
  }
  return "";
}

std::string FirstDifference(MltYuv layout, int width, int height, const std::vector<uint8_t>& a,
                            const std::vector<uint8_t>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      std::ostringstream place;
      place << PlaceOfByte(layout, width, height, i) << ": " << int(a[i]) << " against "
            << int(b[i]);
      return place.str();
    }
  }
  return "";
}

class YuvImageTest : public testing::Test {
 protected:
  void TearDown() override { SetCoreThreadCount(kOwnThreads); }
  const int kOwnThreads = CoreThreadCount();
};

struct Size {
  int width, height;
};

// Sizes from the smallest the link converts to one split over many threads,
// widths off every vector step.
const Size kSizes[] = {{2, 2}, {130, 66}, {642, 362}};
const MltYuv kLayouts[] = {MltYuv::k420Planar, MltYuv::k422Packed};
const YuvMeaning kMeanings[] = {{601, false}, {709, true}};
const int kThreadCounts[] = {1, 3, 8};

TEST_F(YuvImageTest, SplitEqualsTheWholeImageAtEveryThreadCount) {
  for (const Size size : kSizes) {
    for (const MltYuv layout : kLayouts) {
      for (const YuvMeaning& meaning : kMeanings) {
        const std::vector<uint8_t> yuv = Pattern(YuvByteCount(layout, size.width, size.height));
        const HostImage host = PatternHost(size.width, size.height);
        const HostImage whole =
            PlainConvertYuvToHost(layout, yuv.data(), size.width, size.height, meaning);
        std::vector<uint8_t> whole_yuv(yuv.size());
        PlainConvertHostToYuv(host, layout, meaning, whole_yuv.data());
        for (const int threads : kThreadCounts) {
          SetCoreThreadCount(threads);
          const std::string where = std::string(NameOf(layout)) + " " +
                                    std::to_string(size.width) + "x" + std::to_string(size.height) +
                                    " colorspace " + std::to_string(meaning.colorspace) +
                                    " threads " + std::to_string(threads);
          EXPECT_EQ(FirstDifference(ConvertYuvToHost(layout, yuv.data(), size.width, size.height,
                                                     meaning),
                                    whole),
                    "")
              << "to host, " << where;
          std::vector<uint8_t> split_yuv(yuv.size(), 0xA5);
          ConvertHostToYuv(host, layout, meaning, split_yuv.data());
          EXPECT_EQ(FirstDifference(layout, size.width, size.height, split_yuv, whole_yuv), "")
              << "to YUV, " << where;
        }
      }
    }
  }
}

// One colour in YUV and in RGB under a matrix and range.
struct ColourCase {
  const char* name;
  YuvMeaning meaning;
  uint8_t y, u, v;
  uint8_t red, green, blue;
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class YuvColourTest : public testing::TestWithParam<ColourCase> {};

// The same flat colour both ways, within 1 of the exact values: red in each
// matrix (where BT.601 and BT.709 differ most), and black and white in each range.
TEST_P(YuvColourTest, ReferenceReadsTheMatrixAndRange) {
  const ColourCase& c = GetParam();
  constexpr int kWidth = 8, kHeight = 4;
  for (const MltYuv layout : kLayouts) {
    std::vector<uint8_t> yuv(YuvByteCount(layout, kWidth, kHeight));
    for (std::size_t i = 0; i < yuv.size(); ++i) {
      if (layout == MltYuv::k422Packed) {
        yuv[i] = i % 2 == 0 ? c.y : (i % 4 == 1 ? c.u : c.v);
      } else {
        const std::size_t luma = kWidth * kHeight;
        yuv[i] = i < luma ? c.y : (i < luma + luma / 4 ? c.u : c.v);
      }
    }
    const HostImage host = PlainConvertYuvToHost(layout, yuv.data(), kWidth, kHeight, c.meaning);
    for (std::size_t p = 0; p < host.ByteCount(); p += 4) {
      const uint8_t* pixel = host.bytes() + p;
      ASSERT_EQ(pixel[0], 255) << NameOf(layout) << " alpha first, opaque";
      ASSERT_LE(std::abs(pixel[1] - c.red), 1) << NameOf(layout) << " red";
      ASSERT_LE(std::abs(pixel[2] - c.green), 1) << NameOf(layout) << " green";
      ASSERT_LE(std::abs(pixel[3] - c.blue), 1) << NameOf(layout) << " blue";
    }

    HostImage flat = HostImage::Unset(kWidth, kHeight);
    for (std::size_t p = 0; p < flat.ByteCount(); p += 4) {
      const uint8_t pixel[4] = {255, c.red, c.green, c.blue};
      std::copy(pixel, pixel + 4, flat.bytes() + p);
    }
    std::vector<uint8_t> back(yuv.size());
    PlainConvertHostToYuv(flat, layout, c.meaning, back.data());
    for (std::size_t i = 0; i < back.size(); ++i)
      ASSERT_LE(std::abs(back[i] - yuv[i]), 1) << NameOf(layout) << " back at "
                                               << PlaceOfByte(layout, kWidth, kHeight, i);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Colours, YuvColourTest,
    testing::Values(ColourCase{"Red601Limited", {601, false}, 81, 90, 240, 255, 0, 0},
                    ColourCase{"Red709Limited", {709, false}, 63, 102, 240, 255, 0, 0},
                    ColourCase{"Red709Full", {709, true}, 54, 99, 255, 255, 0, 0},
                    ColourCase{"BlackLimited", {601, false}, 16, 128, 128, 0, 0, 0},
                    ColourCase{"WhiteLimited", {709, false}, 235, 128, 128, 255, 255, 255},
                    ColourCase{"BlackFull", {601, true}, 0, 128, 128, 0, 0, 0},
                    ColourCase{"WhiteFull", {601, true}, 255, 128, 128, 255, 255, 255}),
    [](const testing::TestParamInfo<ColourCase>& info) { return info.param.name; });

}  // namespace
