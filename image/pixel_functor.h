#pragma once

// A per-pixel function object for MapFrom and MapInPlace. Both addresses point at
// the first element of a pixel in its own image's type and layout; in place, they
// are the same pixel.
class PixelFunctor {
 public:
  virtual ~PixelFunctor() = default;
  virtual void Apply(void* destination, const void* source) = 0;
  // `count` pixels of one row, left to right, pixel i of each at i times its
  // stride in bytes. The maps call this once a row; a functor may override it
  // with a loop that gives, pixel for pixel, the bytes Apply gives, without a
  // call per pixel. This plain form calls Apply for each pixel in order.
  virtual void ApplyRow(void* destination, const void* source, int count, int destination_stride,
                        int source_stride) {
    unsigned char* out = static_cast<unsigned char*>(destination);
    const unsigned char* in = static_cast<const unsigned char*>(source);
    for (int x = 0; x < count; ++x, out += destination_stride, in += source_stride) Apply(out, in);
  }
  // True when Apply depends on its two pixels alone and changes nothing else, so
  // that rows may be mapped on several threads at once. Otherwise every pixel is
  // mapped on the calling thread, in order.
  virtual bool IsPerPixel() const { return false; }
};
