#include "mlt/host_image.h"

HostImage HostImage::FromRgba(const uint8_t* rgba, int width, int height) {
  HostImage image;
  image.width_ = width;
  image.height_ = height;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  image.bytes_.resize(count * 4u);
  uint8_t* host = image.bytes_.data();
  for (std::size_t i = 0; i < count; ++i, rgba += 4, host += 4) {
    host[0] = rgba[3];
    host[1] = rgba[0];
    host[2] = rgba[1];
    host[3] = rgba[2];
  }
  return image;
}

void HostImage::ToRgba(uint8_t* rgba) const {
  const uint8_t* host = bytes_.data();
  for (std::size_t i = 0; i < bytes_.size(); i += 4, host += 4, rgba += 4) {
    rgba[0] = host[1];
    rgba[1] = host[2];
    rgba[2] = host[3];
    rgba[3] = host[0];
  }
}

ZoImage HostImage::Wrap() const {
  return ZoImage(const_cast<uint8_t*>(bytes_.data()), width_, height_, width_ * 4, 4, ZoUInt8, 0);
}
