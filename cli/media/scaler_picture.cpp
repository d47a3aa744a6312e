/*
 * Keeps vector loads and stores of FFmpeg's scaler inside memory it may touch. MakeScaler builds
 * the context that the two conversion functions run. ScaleIntoHostFrame wraps a roomy host frame
 * in an AVFrame and lets the scaler write there directly. ScalePackedRows feeds a packed source as
 * two slices, the second from a ScalerPicture, whose height the caller gets from PackedTailRows.
 * Both slices go through one context, which holds the scaling state between them.
 */
#include "cli/media/scaler_picture.h"

#include <algorithm>

#include "cli/base/cli_error.h"
#include "cli/media/ffmpeg_util.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int32_t kRowAlignment = 64;
constexpr int32_t kRowRoom = 64;
// Bytes of rows after the last row that ScalePackedRows reads in place: far more
// than any vector load runs past a row's end.
constexpr int kTailBytes = 4096;
constexpr int kMaxScalerThreads = 8;

// The host frame owns its bytes; the scaler only borrows them for one call.
void KeepBytes(void* /*opaque*/, uint8_t* /*data*/) {}

}  // namespace

ScalerPicture::ScalerPicture(AVPixelFormat format, int width, int height)
    : frame_(NewAvFrame()), height_(height) {
  frame_->format = format;
  frame_->width = width;
  frame_->height = height;
  // The bytes of a row's pixels without padding. FFmpeg's linesize may be larger, so both copy
  // methods pass this as the width and the strides separately.
  row_bytes_ = av_image_get_linesize(format, width, 0);
  // av_frame_get_buffer sizes its allocation from the format, width and height, so they are set
  // first; alignment 0 lets FFmpeg choose one for the CPU.
  if (row_bytes_ <= 0 || av_frame_get_buffer(frame_.get(), 0) < 0) throw CliError("out of memory");
}

uint8_t* const* ScalerPicture::planes() const { return frame_->data; }

const int* ScalerPicture::strides() const { return frame_->linesize; }

void ScalerPicture::CopyRowsFrom(const uint8_t* pixels, int stride, int rows) {
  av_image_copy_plane(frame_->data[0], frame_->linesize[0], pixels, stride, row_bytes_,
                      std::min(rows, height_));
}

void ScalerPicture::CopyTo(uint8_t* pixels, int stride) const {
  av_image_copy_plane(pixels, stride, frame_->data[0], frame_->linesize[0], row_bytes_, height_);
}

int32_t ScalerRowBytes(int32_t width) {
  const int32_t packed = width * kHostPixelBytes;
  // Rounds up before adding the room. With four-byte pixels, width 100 gives 400 bytes, rounded to
  // 448, then 512 with the room.
  return (packed + kRowAlignment - 1) / kRowAlignment * kRowAlignment + kRowRoom;
}

bool HasScalerRoom(const HostFrame& frame) {
  // A roomier frame may have any row length, so the 16-byte rule is tested apart: 520 bytes would
  // be enough for width 100 but fails, as 520 % 16 is 8.
  return !frame.empty() && frame.rowbytes() >= ScalerRowBytes(frame.width()) &&
         frame.rowbytes() % 16 == 0 && reinterpret_cast<uintptr_t>(frame.bytes()) % 16 == 0;
}

int ScalerThreads(int threads) { return std::clamp(threads, 1, kMaxScalerThreads); }

SwsContextPtr MakeScaler(int source_width, int source_height, AVPixelFormat source,
                         int target_width, int target_height, AVPixelFormat target, int threads) {
  SwsContextPtr owned(sws_alloc_context());
  SwsContext* scaler = owned.get();
  if (scaler == nullptr) return nullptr;
  // The options must be in place before sws_init_context, which builds its tables and threads from
  // them. The chain stops at the first option refused.
  const bool set = av_opt_set_int(scaler, "srcw", source_width, 0) >= 0 &&
                   av_opt_set_int(scaler, "srch", source_height, 0) >= 0 &&
                   av_opt_set_int(scaler, "src_format", source, 0) >= 0 &&
                   av_opt_set_int(scaler, "dstw", target_width, 0) >= 0 &&
                   av_opt_set_int(scaler, "dsth", target_height, 0) >= 0 &&
                   av_opt_set_int(scaler, "dst_format", target, 0) >= 0 &&
                   av_opt_set_int(scaler, "sws_flags", ExactScalerFlags(), 0) >= 0 &&
                   av_opt_set_int(scaler, "threads", threads, 0) >= 0;
  if (!set || sws_init_context(scaler, nullptr, nullptr) < 0) return nullptr;
  return owned;
}

bool ScaleIntoHostFrame(SwsContext* scaler, const AVFrame& source, HostFrame& destination) {
  if (!HasScalerRoom(destination)) return false;
  AvFramePtr target = NewAvFrame();
  // sws_scale_frame writes into a frame that already has a buffer and allocates one for a frame
  // that has none. Releasing `target` ends in KeepBytes, so the host frame's memory survives.
  target->buf[0] = av_buffer_create(destination.bytes(), destination.byte_count(), KeepBytes,
                                    nullptr, 0);
  if (target->buf[0] == nullptr) throw CliError("out of memory");
  target->data[0] = destination.bytes();
  target->linesize[0] = destination.rowbytes();
  target->width = destination.width();
  target->height = destination.height();
  target->format = AV_PIX_FMT_ARGB;
  return sws_scale_frame(scaler, target.get(), &source) >= 0;
}

int PackedTailRows(int row_bytes, int height) {
  // Rounds up to whole rows: 300-byte rows need 14, which hold 4200 bytes. The max avoids a
  // division by zero, and the clamp gives at least one row even for height 0.
  const int rows = (kTailBytes + row_bytes - 1) / std::max(row_bytes, 1);
  return std::clamp(rows, 1, std::max(height, 1));
}

bool ScalePackedRows(SwsContext* scaler, const uint8_t* pixels, int stride, int height,
                     ScalerPicture& tail, uint8_t* const target[], const int target_strides[],
                     int target_height) {
  // A picture no taller than `tail` goes through it entirely. Otherwise, with 1080 rows and a tail
  // of 14, rows 0 to 1065 are read in place and 1066 to 1079 from the copy.
  const int tail_rows = std::min(tail.height(), height);
  const int direct_rows = height - tail_rows;
  int written = 0;
  if (direct_rows > 0) {
    const uint8_t* const planes[4] = {pixels, nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    const int rows = sws_scale(scaler, planes, strides, 0, direct_rows, target, target_strides);
    if (rows < 0) return false;
    // The scaler can hold back output rows that depend on source rows still to come, so a slice's
    // count may be short and only the sum is checked.
    written += rows;
  }
  tail.CopyRowsFrom(pixels + static_cast<size_t>(direct_rows) * static_cast<size_t>(stride), stride,
                    tail_rows);
  // The slice starts at `direct_rows`, continuing where the first ended, because sws_scale expects
  // slices in sequence. `target` stays the start of the whole output picture.
  const int rows = sws_scale(scaler, tail.planes(), tail.strides(), direct_rows, tail_rows, target,
                             target_strides);
  if (rows < 0) return false;
  return written + rows == target_height;
}
