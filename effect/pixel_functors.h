// Pixel functors on host pixels (alpha, red, green, blue).
#pragma once

#include "image/pixel_functor.h"

// Straight to premultiplied colour, using the destination pixel's alpha.
class Premultiply : public PixelFunctor {
 public:
  void Apply(void* destination, const void* source) override;
  bool IsPerPixel() const override { return true; }
};

// Premultiplied to straight colour; a pixel of alpha 0 is left as it is.
class Unpremultiply : public PixelFunctor {
 public:
  void Apply(void* destination, const void* source) override;
  bool IsPerPixel() const override { return true; }
};

// Grey value (30 R + 59 G + 11 B) / 100 of a host pixel into one float element.
class Luminance : public PixelFunctor {
 public:
  void Apply(void* destination, const void* source) override;
  bool IsPerPixel() const override { return true; }
};
