// Premultiply, Unpremultiply and Luminance on host pixels (alpha, red, green,
// blue).
#include "effect/pixel_functors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// The bytes run alpha first, in the order the functors address them through the pointers given to
// Apply. The brace lists below follow the same order, so {128, 255, 100, 1} has alpha 128.
struct Pixel {
  uint8_t alpha, red, green, blue;
};

// Source and destination are the same pixel here. Because it is taken by value, the case table
// stays unchanged.
Pixel InPlace(PixelFunctor& functor, Pixel pixel) {
  functor.Apply(&pixel, &pixel);
  return pixel;
}

// The int casts make a failure print numbers; a bare uint8_t would be shown as a character.
void ExpectPixelEq(Pixel expected, Pixel actual) {
  EXPECT_EQ(int(expected.alpha), int(actual.alpha));
  EXPECT_EQ(int(expected.red), int(actual.red));
  EXPECT_EQ(int(expected.green), int(actual.green));
  EXPECT_EQ(int(expected.blue), int(actual.blue));
}

// Premultiplying 100 by alpha 128 gives 100 * 128 / 255 = 50.2, hence 50, and 1 gives 0.502, hence
// 1, so results are rounded, not cut off. Unpremultiplying pins finer detail: 64 * 255 / 128 and
// 50 * 255 / 100 are both exactly 127.5, yet 128 and 127 are expected, so reordering the functor's
// arithmetic can break a case.
TEST(PixelFunctors, PremultiplyAndUnpremultiplyInPlace) {
  Premultiply premultiply;
  Unpremultiply unpremultiply;
  const struct {
    const char* what;
    PixelFunctor* functor;
    Pixel in, out;
  } cases[] = {
      {"premultiply half alpha", &premultiply, {128, 255, 100, 1}, {128, 128, 50, 1}},
      {"premultiply opaque", &premultiply, {255, 255, 77, 3}, {255, 255, 77, 3}},
      {"premultiply transparent", &premultiply, {0, 255, 100, 9}, {0, 0, 0, 0}},
      {"premultiply low alpha", &premultiply, {2, 100, 0, 255}, {2, 1, 0, 2}},
      {"unpremultiply half alpha", &unpremultiply, {128, 128, 64, 0}, {128, 255, 128, 0}},
      {"unpremultiply clamps", &unpremultiply, {100, 200, 100, 50}, {100, 255, 255, 127}},
      {"unpremultiply transparent", &unpremultiply, {0, 9, 8, 7}, {0, 9, 8, 7}},
      {"unpremultiply low alpha", &unpremultiply, {2, 1, 0, 2}, {2, 128, 0, 255}},
      {"unpremultiply opaque", &unpremultiply, {255, 254, 1, 0}, {255, 254, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectPixelEq(c.out, InPlace(*c.functor, c.in));
  }
}

// The two alphas differ so that the result tells which was used: 200 * 128 / 255 gives 100, while
// the source's 255 would leave 200.
TEST(PixelFunctors, PremultiplyUsesTheDestinationAlpha) {
  Premultiply premultiply;
  const Pixel source = {255, 200, 100, 50};
  Pixel destination = {128, 0, 0, 0};
  premultiply.Apply(&destination, &source);
  ExpectPixelEq(Pixel{128, 100, 50, 25}, destination);
}

// With the source alpha, 64 * 255 / 128 rounds to 128; dividing by the destination's 7 would clamp
// to 255.
TEST(PixelFunctors, UnpremultiplyUsesTheSourceAlphaAndKeepsTheDestinationAlpha) {
  Unpremultiply unpremultiply;
  const Pixel source = {128, 64, 32, 0};
  Pixel destination = {7, 1, 1, 1};
  unpremultiply.Apply(&destination, &source);
  ExpectPixelEq(Pixel{7, 128, 64, 0}, destination);
}

// The weights are 0.30, 0.59 and 0.11, and differing alphas show that alpha has no part. The
// comparison is exact, so the last case repeats the arithmetic: 1810 * 0.01.
TEST(PixelFunctors, LuminanceWeightsRedGreenAndBlue) {
  Luminance luminance;
  const struct {
    Pixel in;
    float grey;
  } cases[] = {{{0, 255, 255, 255}, 255.0f},
               {{255, 100, 0, 0}, 30.0f},
               {{9, 0, 0, 1}, 0.11f},
               {{0, 0, 0, 0}, 0.0f},
               {{0, 10, 20, 30}, static_cast<float>((300 + 1180 + 330) * 0.01)}};
  for (const auto& c : cases) {
    // No case expects a negative grey, so an Apply that writes nothing fails.
    float grey = -1.0f;
    luminance.Apply(&grey, &c.in);
    EXPECT_EQ(c.grey, grey) << int(c.in.red) << " " << int(c.in.green) << " " << int(c.in.blue);
  }
}

}  // namespace
