/*
 * Sizes the pixel vector in size_t, so that large dimensions do not overflow int, and wraps it.
 */
#include "gstreamer/host_image.h"

HostImage::HostImage(int width, int height)
    : width_(width), height_(height),
      bytes_(4u * static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {}

ZoImage HostImage::Wrap() const {
  return ZoImage(const_cast<uint8_t*>(bytes_.data()), width_, height_, row_bytes(), 4, ZoUInt8,
                 0);
}
