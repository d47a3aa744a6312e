// Pictures that FFmpeg's scaler reads and writes without leaving memory it may
// touch. The scaler's vector loads and stores may run a little past a row's last
// pixel, which inside a picture lands in the next row but after the last row would
// leave the buffer. So the scaler only touches:
//  - pictures that FFmpeg allocated, with their aligned rows and end padding
//    (ScalerPicture);
//  - host frames laid out with room after every row (ScalerRowBytes), which it
//    writes straight into;
//  - packed pictures fed to it as slices, the last rows through a small padded
//    copy (ScalePackedRows), so it reads them in place without a frame-sized copy.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "cli/media/av_handles.h"
#include "hostkit/host_frame.h"

class ScalerPicture {
 public:
  // A one-plane packed picture (e.g. AV_PIX_FMT_ARGB, AV_PIX_FMT_RGB24). Throws
  // CliError when memory is out.
  ScalerPicture(AVPixelFormat format, int width, int height);

  ScalerPicture(const ScalerPicture&) = delete;
  ScalerPicture& operator=(const ScalerPicture&) = delete;

  uint8_t* const* planes() const;
  const int* strides() const;
  AVFrame* frame() const { return frame_.get(); }
  int height() const { return height_; }

  // Copies the first `rows` rows in (at most the picture's height).
  void CopyRowsFrom(const uint8_t* pixels, int stride, int rows);
  // Copies the picture out into `pixels` (rows `stride` apart).
  void CopyTo(uint8_t* pixels, int stride) const;

 private:
  AvFramePtr frame_;
  int row_bytes_ = 0;
  int height_ = 0;
};

// Row length of host frames that the scaler writes straight into: a multiple of
// 64 bytes with at least 64 bytes after the row's pixels, more than the widest
// vector store runs past a row's end.
int32_t ScalerRowBytes(int32_t width);

// Whether `frame` has the layout of ScalerRowBytes or a roomier one, with rows on
// 16-byte boundaries.
bool HasScalerRoom(const HostFrame& frame);

// Scaler threads for a conversion into host pixels when `threads` may be used
// (at most eight, which convert a 1080p frame in a few milliseconds); the result
// does not depend on the count.
int ScalerThreads(int threads);

// A scaler from width x height `source` pixels to `target` ones, using `threads`
// threads in ScaleIntoHostFrame. Null when FFmpeg cannot convert between them.
SwsContextPtr MakeScaler(int source_width, int source_height, AVPixelFormat source,
                         int target_width, int target_height, AVPixelFormat target, int threads);

// Converts `source` into `destination`, which HasScalerRoom, as its scaler's
// target format (AV_PIX_FMT_ARGB for host frames). False when the scaler fails.
bool ScaleIntoHostFrame(SwsContext* scaler, const AVFrame& source, HostFrame& destination);

// Rows of the padded copy that ScalePackedRows needs for a picture of `height`
// rows `row_bytes` long.
int PackedTailRows(int row_bytes, int height);

// Feeds a packed picture of `height` rows, `stride` bytes apart, to `scaler` in
// order: every row but the last `tail.height()` straight from `pixels`, those last
// rows copied into `tail` first (a picture of the same width and format, with
// PackedTailRows rows). Writes the scaler's output, `target_height` rows, into
// `target`. False when the scaler fails or leaves rows unwritten.
bool ScalePackedRows(SwsContext* scaler, const uint8_t* pixels, int stride, int height,
                     ScalerPicture& tail, uint8_t* const target[], const int target_strides[],
                     int target_height);
