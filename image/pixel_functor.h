#pragma once

// A per-pixel function object for MapFrom and MapInPlace. Both addresses point at
// the first element of a pixel in its own image's type and layout; in place, they
// are the same pixel.
class PixelFunctor {
 public:
  virtual ~PixelFunctor() = default;
  virtual void Apply(void* destination, const void* source) = 0;
};
