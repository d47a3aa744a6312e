// The filter's conversions at its edge: every YUV layout reads the same pixels
// from the same samples, unchanged pixels go back byte for byte, changed ones
// within the stated bound, RGB layouts without loss, and frames whose planes do
// not hold the frame are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "obs/frame_planes.h"
#include "obs/pixel_conversion.h"
#include "tests/support/bt709_limited.h"

namespace {

constexpr int kWidth = 7;  // odd: the last chroma column covers one pixel
constexpr int kHeight = 5;

// A frame's bytes in one layout, with its planes pointing into them.
struct TestFrame {
  std::vector<uint8_t> bytes[3];
  FramePlanes planes;

  TestFrame(FrameLayout layout, const uint32_t (&linesize)[3], int height_of[3]) {
    planes.layout = layout;
    planes.width = kWidth;
    planes.height = kHeight;
    planes.yuv = Bt709Limited();
    for (int p = 0; p < 3; ++p) {
      bytes[p].assign(static_cast<size_t>(linesize[p]) * height_of[p] + 1, 0);
      planes.data[p] = linesize[p] ? bytes[p].data() : nullptr;
      planes.linesize[p] = linesize[p];
    }
  }
};

int HalfUp(int size) { return (size + 1) / 2; }

// Y for each pixel and U, V for each chroma block of `block`, from a seed;
// written into a frame of `layout` (which has that block).
struct YuvSamples {
  std::vector<uint8_t> y, u, v;  // y: per pixel; u, v: per 2x2 block (I420 grid)
};

YuvSamples RandomSamples(unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> luma(16, 235), chroma(16, 240);
  YuvSamples samples;
  for (int i = 0; i < kWidth * kHeight; ++i) samples.y.push_back(static_cast<uint8_t>(luma(random)));
  for (int i = 0; i < HalfUp(kWidth) * HalfUp(kHeight); ++i) {
    samples.u.push_back(static_cast<uint8_t>(chroma(random)));
    samples.v.push_back(static_cast<uint8_t>(chroma(random)));
  }
  return samples;
}

// The frame in `layout` holding the samples (chroma shared over 2x2 blocks, so
// that every layout shows the same picture).
TestFrame MakeFrame(FrameLayout layout, const YuvSamples& s) {
  const int cw = HalfUp(kWidth), ch = HalfUp(kHeight);
  auto chroma = [&](const std::vector<uint8_t>& c, int x, int y) { return c[(y / 2) * cw + x / 2]; };
  switch (layout) {
    case FrameLayout::kI444:
    case FrameLayout::kI422:
    case FrameLayout::kI420: {
      const int across = layout == FrameLayout::kI444 ? 1 : 2;
      const int down = layout == FrameLayout::kI420 ? 2 : 1;
      const int plane_w = (kWidth + across - 1) / across, plane_h = (kHeight + down - 1) / down;
      int heights[3] = {kHeight, plane_h, plane_h};
      TestFrame frame(layout, {kWidth + 3, static_cast<uint32_t>(plane_w + 2),
                               static_cast<uint32_t>(plane_w + 1)}, heights);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          frame.bytes[0][y * (kWidth + 3) + x] = s.y[y * kWidth + x];
          frame.bytes[1][(y / down) * (plane_w + 2) + x / across] = chroma(s.u, x, y);
          frame.bytes[2][(y / down) * (plane_w + 1) + x / across] = chroma(s.v, x, y);
        }
      return frame;
    }
    case FrameLayout::kNV12: {
      int heights[3] = {kHeight, ch, 0};
      TestFrame frame(layout, {kWidth, static_cast<uint32_t>(2 * cw + 2), 0}, heights);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          frame.bytes[0][y * kWidth + x] = s.y[y * kWidth + x];
          frame.bytes[1][(y / 2) * (2 * cw + 2) + 2 * (x / 2)] = chroma(s.u, x, y);
          frame.bytes[1][(y / 2) * (2 * cw + 2) + 2 * (x / 2) + 1] = chroma(s.v, x, y);
        }
      return frame;
    }
    default: {  // packed 4:2:2: the byte order of each pair of pixels
      const int order[3][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {0, 3, 2, 1}};  // Y0 U Y1 V sites
      const int* o = order[layout == FrameLayout::kYUY2 ? 0 : layout == FrameLayout::kUYVY ? 1 : 2];
      int heights[3] = {kHeight, 0, 0};
      const uint32_t line = static_cast<uint32_t>(4 * cw + 4);
      TestFrame frame(layout, {line, 0, 0}, heights);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          uint8_t* pair = &frame.bytes[0][y * line + 4 * (x / 2)];
          pair[o[x % 2 == 0 ? 0 : 2]] = s.y[y * kWidth + x];
          pair[o[1]] = chroma(s.u, x, y);
          pair[o[3]] = chroma(s.v, x, y);
        }
      return frame;
    }
  }
}

ZoImage* NewHost() { return new ZoImage(kWidth, kHeight, 4, ZoUInt8, 0); }

bool SameHost(const ZoImage& a, const ZoImage& b) {
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 4; ++c)
        if (a.PixelAddress(x, y)[c] != b.PixelAddress(x, y)[c]) return false;
  return true;
}

const FrameLayout kYuvLayouts[] = {FrameLayout::kI420, FrameLayout::kNV12, FrameLayout::kI422,
                                   FrameLayout::kI444, FrameLayout::kYUY2, FrameLayout::kUYVY,
                                   FrameLayout::kYVYU};

TEST(ObsPixelConversion, EveryYuvLayoutShowsTheSamePicture) {
  const YuvSamples samples = RandomSamples(1);
  std::unique_ptr<ZoImage> reference(NewHost());
  TestFrame i444 = MakeFrame(FrameLayout::kI444, samples);
  PlanesToHost(i444.planes, *reference);
  for (FrameLayout layout : kYuvLayouts) {
    TestFrame frame = MakeFrame(layout, samples);
    std::unique_ptr<ZoImage> host(NewHost());
    PlanesToHost(frame.planes, *host);
    EXPECT_TRUE(SameHost(*host, *reference)) << "layout " << static_cast<int>(layout);
    EXPECT_EQ(host->PixelAddress(3, 2)[0], 255);
  }
}

TEST(ObsPixelConversion, UnchangedPixelsKeepTheirBytesChangedOnesWithinTheBound) {
  const YuvSamples samples = RandomSamples(2);
  for (FrameLayout layout : kYuvLayouts) {
    TestFrame frame = MakeFrame(layout, samples);
    const TestFrame original = frame;
    std::unique_ptr<ZoImage> own(NewHost()), blurred(NewHost());
    PlanesToHost(frame.planes, *own);
    PlanesToHost(frame.planes, *blurred);
    HostToPlanes(*blurred, *own, frame.planes);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(frame.bytes[p], original.bytes[p]) << static_cast<int>(layout);

    // A whole new picture, one colour a chroma block (so that subsampling
    // loses nothing): read back within the 8-bit bound.
    std::mt19937 random(3);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int by = 0; by < kHeight; by += 2)
      for (int bx = 0; bx < kWidth; bx += 2) {
        const uint8_t colour[4] = {255, static_cast<uint8_t>(byte(random)),
                                   static_cast<uint8_t>(byte(random)), static_cast<uint8_t>(byte(random))};
        for (int y = by; y < std::min(by + 2, kHeight); ++y)
          for (int x = bx; x < std::min(bx + 2, kWidth); ++x)
            std::memcpy(blurred->PixelAddress(x, y), colour, 4);
      }
    HostToPlanes(*blurred, *own, frame.planes);
    std::unique_ptr<ZoImage> back(NewHost());
    PlanesToHost(frame.planes, *back);
    int worst = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int c = 1; c < 4; ++c)
          worst = std::max(worst, std::abs(back->PixelAddress(x, y)[c] - blurred->PixelAddress(x, y)[c]));
    // Limited-range 8-bit YUV holds about 7.4 bits of red and blue: a colour
    // comes back within 3, unless it lies outside what the range can show.
    EXPECT_LE(worst, 3) << "layout " << static_cast<int>(layout);
  }
}

TEST(ObsPixelConversion, RgbLayoutsConvertWithoutLoss) {
  struct Case {
    FrameLayout layout;
    int bytes;
    int red, green, blue, alpha;  // alpha -1: none
  };
  const Case cases[] = {{FrameLayout::kRGBA, 4, 0, 1, 2, 3},
                        {FrameLayout::kBGRA, 4, 2, 1, 0, 3},
                        {FrameLayout::kBGRX, 4, 2, 1, 0, -1},
                        {FrameLayout::kBGR3, 3, 2, 1, 0, -1}};
  for (const Case& c : cases) {
    const uint32_t line = static_cast<uint32_t>(kWidth * c.bytes + 5);
    int heights[3] = {kHeight, 0, 0};
    TestFrame frame(c.layout, {line, 0, 0}, heights);
    for (size_t i = 0; i < frame.bytes[0].size(); ++i) frame.bytes[0][i] = static_cast<uint8_t>(i * 37 + 11);
    const std::vector<uint8_t> original = frame.bytes[0];
    std::unique_ptr<ZoImage> own(NewHost()), blurred(NewHost());
    PlanesToHost(frame.planes, *own);
    const uint8_t* pixel = &original[2 * line + 3 * c.bytes];
    const uint8_t* host = own->PixelAddress(3, 2);
    EXPECT_EQ(host[0], c.alpha < 0 ? 255 : pixel[c.alpha]);
    EXPECT_EQ(host[1], pixel[c.red]);
    EXPECT_EQ(host[2], pixel[c.green]);
    EXPECT_EQ(host[3], pixel[c.blue]);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int k = 0; k < 4; ++k) blurred->PixelAddress(x, y)[k] = static_cast<uint8_t>(255 - own->PixelAddress(x, y)[k]);
    HostToPlanes(*blurred, *own, frame.planes);
    std::unique_ptr<ZoImage> back(NewHost());
    PlanesToHost(frame.planes, *back);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int k = c.alpha < 0 ? 1 : 0; k < 4; ++k)
          ASSERT_EQ(back->PixelAddress(x, y)[k], blurred->PixelAddress(x, y)[k]) << static_cast<int>(c.layout);
    // The bytes past each row's pixels, and a BGRX pixel's fourth byte, stay.
    for (int y = 0; y < kHeight; ++y) {
      for (uint32_t i = static_cast<uint32_t>(kWidth * c.bytes); i < line; ++i)
        ASSERT_EQ(frame.bytes[0][y * line + i], original[y * line + i]);
      if (c.layout == FrameLayout::kBGRX) {
        ASSERT_EQ(frame.bytes[0][y * line + 3], original[y * line + 3]);
      }
    }
  }
}

TEST(ObsPixelConversion, PlanesThatDoNotHoldTheFrameAreRefused) {
  struct Case {
    const char* what;
    FrameLayout layout;
    int width, height;
    uint32_t linesize[3];
    bool fits;
  };
  const Case cases[] = {
      {"I420 odd width", FrameLayout::kI420, 7, 5, {7, 4, 4}, true},
      {"I420 chroma row short", FrameLayout::kI420, 7, 5, {7, 3, 4}, false},
      {"I420 luma row short", FrameLayout::kI420, 7, 5, {6, 4, 4}, false},
      {"NV12 interleaved row short", FrameLayout::kNV12, 7, 5, {7, 7, 0}, false},
      {"NV12", FrameLayout::kNV12, 7, 5, {7, 8, 0}, true},
      {"YUY2 odd width", FrameLayout::kYUY2, 7, 5, {16, 0, 0}, true},
      {"YUY2 short", FrameLayout::kYUY2, 7, 5, {14, 0, 0}, false},
      {"BGR3 short", FrameLayout::kBGR3, 7, 5, {20, 0, 0}, false},
      {"BGRA", FrameLayout::kBGRA, 7, 5, {28, 0, 0}, true},
      {"no plane", FrameLayout::kI444, 7, 5, {7, 7, 0}, false},
      {"empty", FrameLayout::kBGRA, 0, 5, {28, 0, 0}, false},
      {"too wide", FrameLayout::kBGRA, (1 << 15) + 1, 1, {4u << 16, 0, 0}, false},
  };
  uint8_t byte = 0;
  for (const Case& c : cases) {
    FramePlanes planes;
    planes.layout = c.layout;
    planes.width = c.width;
    planes.height = c.height;
    for (int p = 0; p < 3; ++p) {
      planes.linesize[p] = c.linesize[p];
      planes.data[p] = c.linesize[p] ? &byte : nullptr;
    }
    EXPECT_EQ(PlanesFit(planes), c.fits) << c.what;
  }
}

}  // namespace
