/*
 * Wraps one FFmpeg frame as a scratch picture: the constructor allocates it, CopyFrom and CopyTo
 * move pixels, and planes() and strides() lend its pointers, valid while the object lives.
 */
#include "cli/scaler_picture.h"

#include "cli/cli_error.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

ScalerPicture::ScalerPicture(AVPixelFormat format, int width, int height) : height_(height) {
  frame_ = av_frame_alloc();
  if (frame_ == nullptr) throw CliError("out of memory");
  frame_->format = format;
  frame_->width = width;
  frame_->height = height;
  // Pixel bytes in a row without padding, so RGB24 at width 5 gives 15, while linesize may be
  // larger.
  row_bytes_ = av_image_get_linesize(format, width, 0);
  if (row_bytes_ <= 0 || av_frame_get_buffer(frame_, 0) < 0) {
    // A throwing constructor never reaches the destructor, so the frame is freed here.
    av_frame_free(&frame_);
    throw CliError("out of memory");
  }
}

ScalerPicture::~ScalerPicture() { av_frame_free(&frame_); }

uint8_t* const* ScalerPicture::planes() const { return frame_->data; }

const int* ScalerPicture::strides() const { return frame_->linesize; }

void ScalerPicture::CopyFrom(const uint8_t* pixels, int stride) {
  av_image_copy_plane(frame_->data[0], frame_->linesize[0], pixels, stride, row_bytes_, height_);
}

void ScalerPicture::CopyTo(uint8_t* pixels, int stride) const {
  av_image_copy_plane(pixels, stride, frame_->data[0], frame_->linesize[0], row_bytes_, height_);
}
