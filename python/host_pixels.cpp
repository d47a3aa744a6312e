/*
 * Converts between numpy's strided red, green, blue[, alpha] bytes and packed alpha-first pixels,
 * and lends those pixels to the image library. From and CopyTo walk the packed side with one
 * running pointer and the numpy side by its steps, so both must visit pixels in the same order.
 */
#include "python/host_pixels.h"

// Multiplied as size_t, since 40000 x 40000 x 4 = 6400000000 exceeds an int.
HostPixels::HostPixels(int width, int height)
    : width_(width),
      height_(height),
      bytes_(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u) {}

HostPixels HostPixels::From(const FrameView& frame) {
  HostPixels pixels(frame.width, frame.height);
  uint8_t* out = pixels.bytes_.data();
  for (int y = 0; y < frame.height; ++y) {
    const uint8_t* pixel = frame.data + y * frame.row_step;
    for (int x = 0; x < frame.width; ++x, pixel += frame.pixel_step, out += 4) {
      // RGBA 10, 20, 30, 40 is stored as 40, 10, 20, 30.
      out[0] = frame.channels == 4 ? pixel[3 * frame.channel_step] : 255;
      out[1] = pixel[0];
      out[2] = pixel[frame.channel_step];
      out[3] = pixel[2 * frame.channel_step];
    }
  }
  return pixels;
}

void HostPixels::CopyTo(const FrameView& frame) const {
  const uint8_t* in = bytes_.data();
  for (int y = 0; y < frame.height; ++y) {
    uint8_t* pixel = frame.data + y * frame.row_step;
    for (int x = 0; x < frame.width; ++x, pixel += frame.pixel_step, in += 4) {
      pixel[0] = in[1];
      pixel[frame.channel_step] = in[2];
      pixel[2 * frame.channel_step] = in[3];
      if (frame.channels == 4) pixel[3 * frame.channel_step] = in[0];
    }
  }
}

// The image points into bytes_ and must not outlive this object. Writes through it change these
// pixels.
ZoImage HostPixels::Wrap() const {
  return ZoImage(const_cast<uint8_t*>(bytes_.data()), width_, height_, width_ * 4, 4, ZoUInt8, 0);
}
