// Pixel functors on host pixels (alpha, red, green, blue).
#pragma once

#include <cstdint>

#include "image/pixel_functor.h"

// table[alpha][value]: the colour channel `value` of a straight pixel of alpha
// `alpha`, premultiplied; and of a premultiplied pixel, made straight again
// (alpha not 0; that row is unused). The per-pixel functors below fill both from
// their own arithmetic, so the row loops that look them up give the same bytes.
typedef uint8_t ChannelTable[256][256];
const ChannelTable& PremultiplyTable();
const ChannelTable& UnpremultiplyTable();

// Straight to premultiplied colour, using the destination pixel's alpha.
class Premultiply final : public PixelFunctor {
 public:
  void Apply(void* destination, const void* source) override;
  void ApplyRow(void* destination, const void* source, int count, int destination_stride,
                int source_stride) override;
  bool IsPerPixel() const override { return true; }
};

// Premultiplied to straight colour; a pixel of alpha 0 is left as it is.
class Unpremultiply final : public PixelFunctor {
 public:
  void Apply(void* destination, const void* source) override;
  void ApplyRow(void* destination, const void* source, int count, int destination_stride,
                int source_stride) override;
  bool IsPerPixel() const override { return true; }
};

// Grey value (30 R + 59 G + 11 B) / 100 of a host pixel into one float element.
class Luminance final : public PixelFunctor {
 public:
  void Apply(void* destination, const void* source) override;
  void ApplyRow(void* destination, const void* source, int count, int destination_stride,
                int source_stride) override;
  bool IsPerPixel() const override { return true; }
};

// The grey value of red, green and blue as Luminance computes it.
inline float LuminanceOf(uint8_t red, uint8_t green, uint8_t blue) {
  const int grey_sum = 30 * red + 59 * green + 11 * blue;
  return static_cast<float>(grey_sum * 0.01);
}

// Opaque pixels: both tables leave a pixel of alpha 255 as it is (checked once
// from the tables themselves), so the row loops pass runs of opaque pixels over
// untouched, copy them or take their grey straight away: the bytes the tables
// give, without a look-up a channel.
bool OpaquePixelsStayAsTheyAre();

// How many of the `count` contiguous host pixels from `pixels` on are opaque
// before the first that is not.
int OpaquePixelsFrom(const uint8_t* pixels, int count);

// LuminanceOf each of `count` contiguous host pixels into `grey`, contiguous
// floats at any alignment, in vector lanes where the processor has them.
void LuminanceRow(const uint8_t* pixels, int count, uint8_t* grey);
