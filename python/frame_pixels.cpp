/*
 * Holds a frame as 8-bit or deep pixels, with one flag choosing which of the two is copied out or
 * wrapped.
 */
#include "python/frame_pixels.h"

#include "effect/deep_frame.h"

FramePixels FramePixels::From(const FrameView& frame, Transfer transfer) {
  FramePixels pixels;
  if (!IsDeep(frame.kind)) {
    pixels.host_ = HostPixels::From(frame);
    return pixels;
  }
  pixels.deep_ = true;
  pixels.deep_pixels_ = DeepPixels::From(frame);
  pixels.host_ = HostPixels(frame.width, frame.height);
  // Borrows host_'s storage, so host_ is sized first and the proxy fills it in place.
  ZoImage motion = pixels.host_.Wrap();
  MotionProxyFromDeep(pixels.deep_pixels_.Wrap(), transfer, motion);
  return pixels;
}

void FramePixels::CopyTo(const FrameView& frame) const {
  if (deep_) {
    deep_pixels_.CopyTo(frame);
  } else {
    host_.CopyTo(frame);
  }
}

ZoImage FramePixels::Wrap() const { return deep_ ? deep_pixels_.Wrap() : host_.Wrap(); }
