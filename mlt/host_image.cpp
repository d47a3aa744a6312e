#include "mlt/host_image.h"

#include "mlt/rgba_pixels.h"

HostImage HostImage::FromRgba(const uint8_t* rgba, int width, int height) {
  HostImage image;
  image.width_ = width;
  image.height_ = height;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  image.bytes_.resize(count * 4u);
  ConvertRgbaToHost(rgba, image.bytes_.data(), count);
  return image;
}

void HostImage::ToRgba(uint8_t* rgba) const {
  ConvertHostToRgba(bytes_.data(), rgba, bytes_.size() / 4u);
}

ZoImage HostImage::Wrap() const {
  return ZoImage(const_cast<uint8_t*>(bytes_.data()), width_, height_, width_ * 4, 4, ZoUInt8, 0);
}
