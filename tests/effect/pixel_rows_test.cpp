// The row loops of the pixel functors, and the one-pass premultiplied copy of the
// blur source, against the per-pixel functors they replace: every alpha with
// every colour value, byte for byte (and float for float for the grey).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effect/frame_blur.h"
#include "effect/frame_plan.h"
#include "effect/pixel_functors.h"
#include "effect/reduced_grey.h"
#include "flow/pyramid_filters.h"
#include "tests/image/image_test_util.h"
#include "tests/support/zo_image_copy.h"

namespace {

// Only Apply: the maps then take the plain per-pixel loop of PixelFunctor.
class PerPixelOnly : public PixelFunctor {
 public:
  explicit PerPixelOnly(PixelFunctor& functor) : functor_(functor) {}
  void Apply(void* destination, const void* source) override {
    functor_.Apply(destination, source);
  }
  bool IsPerPixel() const override { return true; }

 private:
  PixelFunctor& functor_;
};

// 256 x 256 host pixels: alpha y, red x, green 255 - x, blue a mix of both, so
// that every (alpha, value) pair of every channel occurs.
std::unique_ptr<ZoImage> EveryPairFrame() {
  std::unique_ptr<ZoImage> frame(new ZoImage(256, 256, 4, ZoUInt8, 0));
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      uint8_t* p = frame->PixelAddress(x, y);
      p[0] = static_cast<uint8_t>(y);
      p[1] = static_cast<uint8_t>(x);
      p[2] = static_cast<uint8_t>(255 - x);
      p[3] = static_cast<uint8_t>(x * 7 + y * 3);
    }
  }
  return frame;
}

// Runs `map` on two copies of `start`, once with Premultiply's and Unpremultiply's
// row loops and once with their plain per-pixel loop; the bytes must agree.
template <typename Map>
void ExpectPremultiplyRowsEqualThePerPixelFunctor(const ZoImage& start, Map map) {
  Premultiply premultiply;
  Unpremultiply unpremultiply;
  const struct {
    const char* what;
    PixelFunctor* functor;
  } cases[] = {{"premultiply", &premultiply}, {"unpremultiply", &unpremultiply}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto by_rows = CopyOf(start);
    auto by_pixels = CopyOf(start);
    map(*by_rows, *c.functor);
    PerPixelOnly plain(*c.functor);
    map(*by_pixels, plain);
    EXPECT_TRUE(image_test::SamePixels(*by_pixels, *by_rows));
  }
}

TEST(PixelRows, InPlaceRowsEqualThePerPixelFunctor) {
  ExpectPremultiplyRowsEqualThePerPixelFunctor(
      *EveryPairFrame(), [](ZoImage& image, PixelFunctor& functor) { image.MapInPlace(functor); });
}

// MapFrom into another image: Premultiply takes the destination's alpha, here
// the transpose of the source's, so the table is indexed by the right pixel.
TEST(PixelRows, RowsFromAnotherImageEqualThePerPixelFunctor) {
  const auto source = EveryPairFrame();
  ZoImage start(256, 256, 4, ZoUInt8, 0);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) std::memcpy(start.PixelAddress(x, y), source->PixelAddress(y, x), 4);
  ExpectPremultiplyRowsEqualThePerPixelFunctor(
      start, [&source](ZoImage& image, PixelFunctor& functor) { image.MapFrom(*source, functor); });
}

TEST(PixelRows, LuminanceRowsEqualThePerPixelFunctor) {
  Luminance luminance;
  const auto frame = EveryPairFrame();
  ZoImage by_rows(256, 256, 1, ZoFloat, 0);
  ZoImage by_pixels(256, 256, 1, ZoFloat, 0);
  by_rows.MapFrom(*frame, luminance);
  PerPixelOnly plain(luminance);
  by_pixels.MapFrom(*frame, plain);
  EXPECT_TRUE(image_test::SamePixels(by_pixels, by_rows));
}

// The grey of a current host's frame: the luminance of each pixel premultiplied.
TEST(PixelRows, PremultipliedGreyEqualsPremultiplyThenLuminance) {
  const auto frame = EveryPairFrame();
  const FramePlan plan = PlanFrame(256, 256, true, false);
  GreyWorkImages work(plan);
  ZoImage reduced(plan.flow_width, plan.flow_height, 1, ZoFloat, 0);
  MakeReducedGrey(*frame, plan, work, reduced);

  auto premultiplied = CopyOf(*frame);
  Premultiply premultiply;
  PerPixelOnly plain_premultiply(premultiply);
  premultiplied->MapInPlace(plain_premultiply);
  ZoImage full_grey(256, 256, 1, ZoFloat, 0);
  Luminance luminance;
  PerPixelOnly plain_luminance(luminance);
  full_grey.MapFrom(*premultiplied, plain_luminance);
  ZoImage expected(plan.flow_width, plan.flow_height, 1, ZoFloat, 0);
  ReduceByTwo(full_grey, expected);
  EXPECT_TRUE(image_test::SamePixels(expected, reduced));
}

TEST(PixelRows, BlurSourceEqualsACopyPremultipliedPixelByPixel) {
  const auto frame = EveryPairFrame();
  // A borrowed, bottom-up record with padded rows, as a host may hand one over.
  const int stride = 256 * 4 + 12;
  std::vector<uint8_t> memory(static_cast<size_t>(stride) * 256);
  ZoImage host_frame(memory.data(), 256, 256, stride, 4, ZoUInt8, 1);
  host_frame.CopyPartFrom(0, 0, *frame, 0, 0, 256, 256);
  const FramePlan plan = PlanFrame(256, 256, true, false);
  const BlurSource source(plan, host_frame);

  auto expected = CopyOf(host_frame);
  Premultiply premultiply;
  PerPixelOnly plain(premultiply);
  expected->MapInPlace(plain);
  EXPECT_TRUE(image_test::SamePixels(*expected, source.image()));
}

}  // namespace
