// The negotiated video format at the element's edge: its frames into host pixels
// (GStreamer's ARGB) and back, through GStreamer's own converter. The RGB
// formats only move their bytes (nothing lost; xRGB-type formats read as opaque);
// YUV formats go through RGB with the format's colour matrix, which rounds.
#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include "gstreamer/host_image.h"

class FrameConversion {
 public:
  FrameConversion() = default;
  ~FrameConversion();
  FrameConversion(const FrameConversion&) = delete;
  FrameConversion& operator=(const FrameConversion&) = delete;

  // The frames of `info` from now on; false when GStreamer cannot convert them.
  bool Configure(const GstVideoInfo& info);
  void Reset();
  bool configured() const { return to_host_ != nullptr; }
  const GstVideoInfo& info() const { return info_; }

  // The frame in `buffer` as host pixels; false when the buffer does not hold a
  // whole frame of the format (it is never read past its end).
  bool ToHost(GstBuffer* buffer, HostImage& host) const;
  // A new buffer of the format holding `host` (of the format's size); null when
  // it cannot be made.
  GstBuffer* FromHost(const HostImage& host) const;

 private:
  GstVideoInfo info_{};
  GstVideoInfo host_info_{};
  GstVideoConverter* to_host_ = nullptr;
  GstVideoConverter* from_host_ = nullptr;
};
