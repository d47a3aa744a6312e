#pragma once

// A per-pixel function object for MapFrom and MapInPlace. Both addresses point at
// the first element of a pixel in its own image's type and layout; in place, they
// are the same pixel.
class PixelFunctor {
 public:
  virtual ~PixelFunctor() = default;
  virtual void Apply(void* destination, const void* source) = 0;
  // True when Apply depends on its two pixels alone and changes nothing else, so
  // that rows may be mapped on several threads at once. Otherwise every pixel is
  // mapped on the calling thread, in order.
  virtual bool IsPerPixel() const { return false; }
};
