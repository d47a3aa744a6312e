// The image record: a rectangle of pixels with a fixed number of channels, every
// element of one type, stored top-down or bottom-up, in memory it owns or borrows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/element_types.h"
#include "image/pixel_functor.h"
#include "image/zo_error.h"

class ZoImage {
 public:
  // Allocates height x width x channels x element-size bytes (not cleared) and
  // owns them. Throws ZoErrNoMemory.
  ZoImage(int width, int height, int channels, ZoDataType type, int bottom_up);
  // Borrows `data` with the given row stride and copies nothing. With null data
  // the record is empty: width and height 0, owning nothing.
  ZoImage(void* data, int width, int height, int row_stride, int channels, ZoDataType type,
          int bottom_up);
  virtual ~ZoImage();

  ZoImage(const ZoImage&) = delete;
  ZoImage& operator=(const ZoImage&) = delete;

  // Records made on the heap live in AllocateOrThrow memory.
  static void* operator new(size_t bytes);
  static void operator delete(void* memory);

  // Pixel access in logical coordinates (row 0 at the top). Unchecked: the caller
  // keeps 0 <= x < width and 0 <= y < height.
  uint8_t* PixelAddress(int x, int y) const {
    const ptrdiff_t row = bottom_up ? static_cast<ptrdiff_t>(height - 1 - y) : y;
    return data + static_cast<ptrdiff_t>(x) * pixel_stride + row * row_stride;
  }
  void ReadPixel(int x, int y, float* out) const;
  void WritePixel(int x, int y, const float* in);

  // Whole-image operations. None allocates or checks its arguments.
  void CopyPartFrom(int destination_x, int destination_y, const ZoImage& source, int source_x,
                    int source_y, int width, int height);
  void MapFrom(const ZoImage& source, PixelFunctor& functor);
  void MapInPlace(PixelFunctor& functor);
  void Fill(const void* pixel_value);
  void Subtract(const ZoImage& other);
  void SampleBilinear(float x, float y, float* out) const;

  int channels;
  int width;
  int height;
  ZoDataType type;
  int bottom_up;
  int elem_size;
  int pixel_stride;
  int row_stride;
  int owns_data;
  uint8_t* data;
  int max_y;
  int max_x;
  int row_step;
  ElementConverter read_elem;

 private:
  void SetUpDerivedFields();
};
