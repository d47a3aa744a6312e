// The image operations that split their rows or column blocks across threads
// give, at every thread count, the bytes they give on one thread: element types
// with and without the float fast paths, several channel counts, top-down and
// bottom-up records, odd sizes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/gaussian_blur.h"
#include "image/worker_threads.h"
#include "image/zo_image.h"
#include "tests/image/image_test_util.h"

namespace {

using image_test::FillRandom;
using image_test::SamePixels;

struct Layout {
  ZoDataType type;
  int channels;
  int bottom_up;
};

const Layout kLayouts[] = {{ZoUInt8, 4, 0}, {ZoUInt8, 4, 1}, {ZoUInt16, 3, 0},
                           {ZoFloat, 1, 0}, {ZoFloat, 2, 1}, {ZoFloat, 3, 0}};

// Adds its own alpha-like first element to every other element of a pixel, in
// the image's float values; depends on the pixel alone.
class MixFirstElement : public PixelFunctor {
 public:
  explicit MixFirstElement(const ZoImage& image) : image_(image) {}
  void Apply(void* destination, const void* source) override {
    float values[4];
    const uint8_t* in = static_cast<const uint8_t*>(source);
    for (int c = 0; c < image_.channels; ++c)
      image_.read_elem(values + c, in + c * image_.elem_size);
    for (int c = 1; c < image_.channels; ++c) values[c] = values[c] + 0.5f * values[0];
    const ElementConverter write = LookupConverter(image_.type, ZoFloat);
    uint8_t* out = static_cast<uint8_t*>(destination);
    for (int c = 0; c < image_.channels; ++c) write(out + c * image_.elem_size, values + c);
  }
  bool IsPerPixel() const override { return true; }

 private:
  const ZoImage& image_;
};

struct Operation {
  const char* name;
  std::function<void(ZoImage& image, const ZoImage& other)> apply;
};

const Operation kOperations[] = {
    {"Gaussian blur, radius 7", [](ZoImage& image, const ZoImage&) { GaussianBlur(image, 7.0f); }},
    {"Gaussian blur, radius 2.5",
     [](ZoImage& image, const ZoImage&) { GaussianBlur(image, 2.5f); }},
    {"copy",
     [](ZoImage& image, const ZoImage& other) {
       image.CopyPartFrom(3, 2, other, 1, 0, other.width, other.height);
     }},
    {"copy from float",
     [](ZoImage& image, const ZoImage& other) {
       ZoImage floats(other.width, other.height, other.channels, ZoFloat, 1);
       floats.CopyPartFrom(0, 0, other, 0, 0, other.width, other.height);
       image.CopyPartFrom(0, 0, floats, 0, 0, floats.width, floats.height);
     }},
    {"fill", [](ZoImage& image, const ZoImage& other) { image.Fill(other.PixelAddress(5, 7)); }},
    {"subtract", [](ZoImage& image, const ZoImage& other) { image.Subtract(other); }},
    {"map in place",
     [](ZoImage& image, const ZoImage&) {
       MixFirstElement mix(image);
       image.MapInPlace(mix);
     }},
    {"map from",
     [](ZoImage& image, const ZoImage& other) {
       MixFirstElement mix(image);
       image.MapFrom(other, mix);
     }},
};

class SplitStagesTest : public ::testing::Test {
 protected:
  void TearDown() override { StopWorkerThreads(); }
};

TEST_F(SplitStagesTest, EveryThreadCountGivesTheOneThreadBytes) {
  for (const Layout& layout : kLayouts) {
    for (const Operation& operation : kOperations) {
      SCOPED_TRACE(std::string(operation.name) + ", type " + std::to_string(layout.type) + ", " +
                   std::to_string(layout.channels) + " channels" +
                   (layout.bottom_up ? ", bottom-up" : ""));
      auto render = [&](int threads) {
        StartWorkerThreads(threads);
        auto image =
            std::make_unique<ZoImage>(317, 173, layout.channels, layout.type, layout.bottom_up);
        ZoImage other(317, 173, layout.channels, layout.type, 1 - layout.bottom_up);
        FillRandom(*image, 11);
        FillRandom(other, 12);
        operation.apply(*image, other);
        return image;
      };
      const auto one = render(1);
      for (int threads : {2, 3, 8, 15, 32}) {
        EXPECT_TRUE(SamePixels(*render(threads), *one)) << threads << " threads";
      }
    }
  }
}

// A borrowed record whose row stride is shorter than its rows shares bytes
// between rows: its rows are written in order on the calling thread, so every
// thread count leaves the same bytes in the memory behind it.
TEST_F(SplitStagesTest, RecordsWithOverlappingRowsGiveTheOneThreadBytes) {
  constexpr int kWidth = 150;
  constexpr int kHeight = 120;
  constexpr int kRowStride = 4 * kWidth / 3;
  const size_t bytes = static_cast<size_t>(kRowStride) * (kHeight - 1) + 4 * kWidth;
  for (const Operation& operation : kOperations) {
    SCOPED_TRACE(operation.name);
    auto render = [&](int threads) {
      StartWorkerThreads(threads);
      std::vector<uint8_t> memory(bytes);
      for (size_t i = 0; i < bytes; ++i) memory[i] = static_cast<uint8_t>(i * 7 + i / 251);
      ZoImage image(memory.data(), kWidth, kHeight, kRowStride, 4, ZoUInt8, 0);
      ZoImage other(kWidth, kHeight, 4, ZoUInt8, 0);
      FillRandom(other, 5);
      operation.apply(image, other);
      return memory;
    };
    const std::vector<uint8_t> one = render(1);
    for (int threads : {8, 32}) EXPECT_TRUE(render(threads) == one) << threads << " threads";
  }
}

}  // namespace
