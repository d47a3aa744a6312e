// A packed picture in memory that FFmpeg allocated, with aligned rows and the
// padding after the last row that the scaler's wide loads and stores may touch.
// Host frames are copied in and out of it row by row, so the scaler never reads
// or writes past the end of a host frame.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVFrame;

class ScalerPicture {
 public:
  // A one-plane packed picture (e.g. AV_PIX_FMT_ARGB, AV_PIX_FMT_RGB24). Throws
  // CliError when memory is out.
  ScalerPicture(AVPixelFormat format, int width, int height);
  ~ScalerPicture();

  ScalerPicture(const ScalerPicture&) = delete;
  ScalerPicture& operator=(const ScalerPicture&) = delete;

  uint8_t* const* planes() const;
  const int* strides() const;

  // Copies packed pixels of the picture's size and format in (rows `stride` apart).
  void CopyFrom(const uint8_t* pixels, int stride);
  // Copies the picture out into `pixels` (rows `stride` apart).
  void CopyTo(uint8_t* pixels, int stride) const;

 private:
  AVFrame* frame_ = nullptr;
  int row_bytes_ = 0;
  int height_ = 0;
};
