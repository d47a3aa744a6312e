// A frame of the Python module as the core takes it: 8-bit host pixels, or a
// deep frame beside the 8-bit frame its motion is measured on (the core's
// MotionProxyFromDeep of it, made once when the frame is taken).
#pragma once

#include "effect/linear_light.h"
#include "image/zo_image.h"
#include "python/deep_pixels.h"
#include "python/frame_view.h"
#include "python/host_pixels.h"

class FramePixels {
 public:
  FramePixels() = default;

  // A copy of `frame`; `transfer` is what a deep frame's values encode.
  static FramePixels From(const FrameView& frame, Transfer transfer);
  // Writes the frame into `frame` (of this frame's kind and size).
  void CopyTo(const FrameView& frame) const;

  // The frame itself: 4 channels, 8-bit or float.
  ZoImage Wrap() const;
  // The 8-bit frame its motion is measured on: the frame itself when 8-bit.
  ZoImage MotionWrap() const { return host_.Wrap(); }

  bool deep() const { return deep_; }
  int width() const { return host_.width(); }
  int height() const { return host_.height(); }

 private:
  HostPixels host_;  // the frame, or a deep frame's motion frame
  DeepPixels deep_pixels_;
  bool deep_ = false;
};
