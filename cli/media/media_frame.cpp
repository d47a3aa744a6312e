/*
 * Allocates a frame's optional float companion and wraps either picture as a ZoImage over the
 * frame's own memory, so the image must not outlive the frame.
 */
#include "cli/media/media_frame.h"

MediaFrame::MediaFrame(int32_t width, int32_t height, int32_t rowbytes, bool deep)
    : HostFrame(width, height, rowbytes) {
  if (deep) deep_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u, 0.0f);
}

ZoImage MediaFrame::DeepImage() const {
  if (!deep() || empty()) return ZoImage(nullptr, 0, 0, 0, 4, ZoFloat, 0);
  // A row is width x 16 bytes: 1920 pixels give 30,720.
  return ZoImage(const_cast<float*>(deep_.data()), width(), height(),
                 static_cast<int>(sizeof(float) * 4u * static_cast<size_t>(width())), 4, ZoFloat,
                 0);
}

ZoImage MediaFrame::HostImage() const {
  return ZoImage(const_cast<uint8_t*>(bytes()), width(), height(), rowbytes(), 4, ZoUInt8, 0);
}
