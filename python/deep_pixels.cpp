/*
 * Copies frames whose colour comes first and alpha last into a packed float buffer with alpha
 * first, and back. Both directions step through the buffer four floats at a time while finding the
 * frame's samples by row, column and channel. Wrap lends out the buffer itself.
 */
#include "python/deep_pixels.h"

#include <cstring>

#include "effect/deep_frame.h"

namespace {

// numpy elements need not be aligned: they are read and written through memcpy.
float ReadSample(SampleKind kind, const uint8_t* element) {
  if (kind == SampleKind::kUInt16) {
    uint16_t value;
    std::memcpy(&value, element, sizeof(value));
    return FloatFromUInt16(value);
  }
  float value;
  std::memcpy(&value, element, sizeof(value));
  return value;
}

void WriteSample(SampleKind kind, float value, uint8_t* element) {
  if (kind == SampleKind::kUInt16) {
    const uint16_t stored = UInt16FromFloat(value);
    std::memcpy(element, &stored, sizeof(stored));
    return;
  }
  std::memcpy(element, &value, sizeof(value));
}

}  // namespace

DeepPixels::DeepPixels(int width, int height)
    : width_(width),
      height_(height),
      samples_(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u) {}

DeepPixels DeepPixels::From(const FrameView& frame) {
  DeepPixels pixels(frame.width, frame.height);
  float* out = pixels.samples_.data();
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x, out += 4) {
      // Channel 3 exists only in a four-channel frame, so it is read only then.
      out[0] = frame.channels == 4 ? ReadSample(frame.kind, frame.Element(y, x, 3)) : 1.0f;
      for (int c = 0; c < 3; ++c) out[1 + c] = ReadSample(frame.kind, frame.Element(y, x, c));
    }
  }
  return pixels;
}

void DeepPixels::CopyTo(const FrameView& frame) const {
  const float* in = samples_.data();
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x, in += 4) {
      for (int c = 0; c < 3; ++c) WriteSample(frame.kind, in[1 + c], frame.Element(y, x, c));
      if (frame.channels == 4) WriteSample(frame.kind, in[0], frame.Element(y, x, 3));
    }
  }
}

ZoImage DeepPixels::Wrap() const {
  // The cast is needed because this is a const method, yet writes through the image do change
  // these pixels. The image must not outlive them. The row stride is in bytes: 100 pixels give
  // 1600.
  return ZoImage(const_cast<float*>(samples_.data()), width_, height_,
                 width_ * 4 * static_cast<int>(sizeof(float)), 4, ZoFloat, 0);
}
