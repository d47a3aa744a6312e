// A frame in the effect's host pixels (alpha, red, green, blue, 8 bits each,
// straight alpha; GStreamer's ARGB), rows of width x 4 bytes, owned here.
#pragma once

#include <cstdint>
#include <vector>

#include "image/zo_image.h"

class HostImage {
 public:
  HostImage() = default;
  HostImage(int width, int height);  // all zero; throws std::bad_alloc

  int width() const { return width_; }
  int height() const { return height_; }
  int row_bytes() const { return 4 * width_; }
  uint8_t* bytes() { return bytes_.data(); }
  const uint8_t* bytes() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }

  // A borrowed 4-channel 8-bit top-down image of these pixels.
  ZoImage Wrap() const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> bytes_;
};
