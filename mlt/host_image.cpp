/*
 * Converts whole images between MLT's byte order and host pixels, passing the converters a pixel
 * count, a quarter of the byte count.
 */
#include "mlt/host_image.h"

#include "mlt/rgba_pixels.h"

HostImage HostImage::Unset(int width, int height) {
  HostImage image;
  image.width_ = width;
  image.height_ = height;
  // Widened before multiplying: 40000 x 20000 x 4 is 3.2 billion, beyond an int.
  image.bytes_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u);
  return image;
}

HostImage HostImage::FromRgba(const uint8_t* rgba, int width, int height) {
  HostImage image = Unset(width, height);
  ConvertRgbaToHost(rgba, image.bytes_.data(), image.bytes_.size() / 4u);
  return image;
}

void HostImage::ToRgba(uint8_t* rgba) const {
  ConvertHostToRgba(bytes_.data(), rgba, bytes_.size() / 4u);
}

void HostImage::ToRgb(uint8_t* rgb) const {
  ConvertHostToRgb(bytes_.data(), rgb, bytes_.size() / 4u);
}

ZoImage HostImage::Wrap() const {
  // The record borrows these bytes, so it must not outlive this image.
  return ZoImage(const_cast<uint8_t*>(bytes_.data()), width_, height_, width_ * 4, 4, ZoUInt8, 0);
}
