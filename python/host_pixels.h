// 8-bit frames of the Python module in the effect's own pixel layout: 4 bytes a
// pixel, alpha, red, green, blue (straight alpha), rows top to bottom, owned
// here. The numpy frames (red, green, blue[, alpha], any strides) are converted
// once per frame on the way in and once on the way out.
#pragma once

#include <cstdint>
#include <vector>

#include "image/zo_image.h"
#include "python/frame_view.h"

class HostPixels {
 public:
  HostPixels() = default;
  HostPixels(int width, int height);  // all zero; throws std::bad_alloc

  // A copy of `frame` (uint8) in host pixels.
  static HostPixels From(const FrameView& frame);
  // Writes this frame into `frame` (of the same size), dropping alpha for RGB.
  void CopyTo(const FrameView& frame) const;

  // A borrowed 4-channel 8-bit top-down image of these pixels.
  ZoImage Wrap() const;

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return bytes_.empty(); }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> bytes_;
};
