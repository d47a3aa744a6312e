// Deep frames of the Python module (effect/deep_frame.h): 4 floats a pixel,
// alpha, red, green, blue (straight alpha), rows top to bottom, owned here.
// uint16 numpy samples go through the core's 16-bit rule (FloatFromUInt16 in,
// UInt16FromFloat out); float32 samples are kept as they are, values above 1
// and below 0 included.
#pragma once

#include <vector>

#include "image/zo_image.h"
#include "python/frame_view.h"

class DeepPixels {
 public:
  DeepPixels() = default;
  DeepPixels(int width, int height);  // all zero; throws std::bad_alloc

  // A copy of `frame` (uint16 or float32; RGB taken as alpha 1).
  static DeepPixels From(const FrameView& frame);
  // Writes this frame into `frame` (uint16 or float32, of the same size),
  // dropping alpha for RGB.
  void CopyTo(const FrameView& frame) const;

  // A borrowed 4-channel float top-down image of these pixels.
  ZoImage Wrap() const;

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<float> samples_;
};
