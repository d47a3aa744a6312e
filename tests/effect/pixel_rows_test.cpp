// The row loops of the pixel functors, and the one-pass premultiplied copy of the
// blur source, against the per-pixel functors they replace: every alpha with
// every colour value, and rows of opaque runs of every length among other
// pixels, byte for byte (and float for float for the grey), on the portable and
// the wide vector path.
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
#include "image/wide_vectors.h"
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

// 253 x 64 host pixels (an odd width), opaque but for scattered pixels of other
// alphas, 0 and 254 among them, so that runs of opaque pixels of every length
// start and end anywhere in a row; row 0 is wholly opaque, row 1 has no opaque
// pixel.
std::unique_ptr<ZoImage> OpaqueRunsFrame() {
  std::unique_ptr<ZoImage> frame(new ZoImage(253, 64, 4, ZoUInt8, 0));
  for (int y = 0; y < frame->height; ++y) {
    for (int x = 0; x < frame->width; ++x) {
      uint8_t* p = frame->PixelAddress(x, y);
      const bool see_through = y == 1 || (y > 1 && (x * x + 7 * y) % (y % 9 + 2) == 0);
      p[0] = see_through ? static_cast<uint8_t>((x * 37 + y) % 255) : 255;
      p[1] = static_cast<uint8_t>(x);
      p[2] = static_cast<uint8_t>(255 - x);
      p[3] = static_cast<uint8_t>(x * 7 + y * 3);
    }
  }
  return frame;
}

// Each frame above, on each vector path the processor has.
template <typename Check>
void ForEachFrameAndPath(Check check) {
  const bool was_wide = WideVectorsEnabled();
  for (const bool wide : {false, true}) {
    if (wide && !WideVectorsAvailable()) continue;
    SetWideVectorsEnabled(wide);
    SCOPED_TRACE(wide ? "wide vectors" : "portable");
    {
      SCOPED_TRACE("every alpha with every value");
      check(*EveryPairFrame());
    }
    {
      SCOPED_TRACE("opaque runs");
      check(*OpaqueRunsFrame());
    }
  }
  SetWideVectorsEnabled(was_wide);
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
  ForEachFrameAndPath([](const ZoImage& frame) {
    ExpectPremultiplyRowsEqualThePerPixelFunctor(
        frame, [](ZoImage& image, PixelFunctor& functor) { image.MapInPlace(functor); });
  });
}

// MapFrom into another image: Premultiply takes the destination's alpha, here
// the source's transpose (or, for a frame that is not square, its rows
// reversed), so the table is indexed by the right pixel.
TEST(PixelRows, RowsFromAnotherImageEqualThePerPixelFunctor) {
  ForEachFrameAndPath([](const ZoImage& source) {
    ZoImage start(source.width, source.height, 4, ZoUInt8, 0);
    const bool square = source.width == source.height;
    for (int y = 0; y < source.height; ++y)
      for (int x = 0; x < source.width; ++x)
        std::memcpy(start.PixelAddress(x, y),
                    square ? source.PixelAddress(y, x) : source.PixelAddress(source.width - 1 - x, y),
                    4);
    ExpectPremultiplyRowsEqualThePerPixelFunctor(
        start, [&source](ZoImage& image, PixelFunctor& functor) { image.MapFrom(source, functor); });
  });
}

TEST(PixelRows, LuminanceRowsEqualThePerPixelFunctor) {
  ForEachFrameAndPath([](const ZoImage& frame) {
    Luminance luminance;
    ZoImage by_rows(frame.width, frame.height, 1, ZoFloat, 0);
    ZoImage by_pixels(frame.width, frame.height, 1, ZoFloat, 0);
    by_rows.MapFrom(frame, luminance);
    PerPixelOnly plain(luminance);
    by_pixels.MapFrom(frame, plain);
    EXPECT_TRUE(image_test::SamePixels(by_pixels, by_rows));
  });
}

// The grey of a current host's frame: the luminance of each pixel premultiplied.
TEST(PixelRows, PremultipliedGreyEqualsPremultiplyThenLuminance) {
  ForEachFrameAndPath([](const ZoImage& frame) {
    const FramePlan plan = PlanFrame(frame.width, frame.height, true, false);
    GreyWorkImages work(plan);
    ZoImage reduced(plan.flow_width, plan.flow_height, 1, ZoFloat, 0);
    MakeReducedGrey(frame, plan, work, reduced);

    auto premultiplied = CopyOf(frame);
    Premultiply premultiply;
    PerPixelOnly plain_premultiply(premultiply);
    premultiplied->MapInPlace(plain_premultiply);
    ZoImage full_grey(frame.width, frame.height, 1, ZoFloat, 0);
    Luminance luminance;
    PerPixelOnly plain_luminance(luminance);
    full_grey.MapFrom(*premultiplied, plain_luminance);
    ZoImage expected(plan.flow_width, plan.flow_height, 1, ZoFloat, 0);
    ReduceByTwo(full_grey, expected);
    EXPECT_TRUE(image_test::SamePixels(expected, reduced));
  });
}

TEST(PixelRows, BlurSourceEqualsACopyPremultipliedPixelByPixel) {
  ForEachFrameAndPath([](const ZoImage& frame) {
    // A borrowed, bottom-up record with padded rows, as a host may hand one over.
    const int stride = frame.width * 4 + 12;
    std::vector<uint8_t> memory(static_cast<size_t>(stride) * frame.height);
    ZoImage host_frame(memory.data(), frame.width, frame.height, stride, 4, ZoUInt8, 1);
    host_frame.CopyPartFrom(0, 0, frame, 0, 0, frame.width, frame.height);
    const FramePlan plan = PlanFrame(frame.width, frame.height, true, false);
    const BlurSource source(plan, host_frame);

    auto expected = CopyOf(host_frame);
    Premultiply premultiply;
    PerPixelOnly plain(premultiply);
    expected->MapInPlace(plain);
    EXPECT_TRUE(image_test::SamePixels(*expected, source.image()));
  });
}

}  // namespace
