/*
 * Encodes single pictures in memory with an FFmpeg image codec chosen from the file name. Pixels
 * go through Convert, which scales them into the encoder's own frame, and then EncodeConverted,
 * which turns that frame into one packet. Encode runs both and copies the result out, and
 * WriteStillImage wraps the whole path for one file. An encoder is bound to one size and codec but
 * can be reused for many pictures, keeping its scaler and buffers between calls.
 */
#include "cli/image_encoder.h"

#include "cli/atomic_output.h"
#include "cli/cli_error.h"
#include "cli/ffmpeg_util.h"
#include "cli/scaler_picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

// Only the name is looked at, so the file need not exist. A missing image2 muxer, an unknown
// extension and a codec without an encoder in this FFmpeg build all end in the same usage error.
const AVCodec* ImageCodecFor(const std::string& path) {
  const AVOutputFormat* image2 = av_guess_format("image2", nullptr, nullptr);
  const AVCodecID id = image2 == nullptr
                           ? AV_CODEC_ID_NONE
                           : av_guess_codec(image2, nullptr, path.c_str(), nullptr,
                                            AVMEDIA_TYPE_VIDEO);
  const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
  if (codec == nullptr) {
    throw CliError(path + ": not an image file type that can be written (use .png)", kExitUsage);
  }
  return codec;
}

ImageEncoder::ImageEncoder(const AVCodec* codec, int width, int height, bool keep_alpha)
    : width_(width), height_(height) {
  // A constructor that throws gets no destructor call, so whatever was allocated so far is
  // released here before the error goes on.
  try {
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
      throw CliError("out of memory");
    }
    const AVPixelFormat wanted = keep_alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
    // An encoder that lists its formats gets the one that loses least from RGB or RGBA; alpha
    // counts in that choice only when keep_alpha is set. Without a list the wanted format is used
    // as it is.
    const AVPixelFormat chosen =
        codec->pix_fmts == nullptr
            ? wanted
            : avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, wanted, keep_alpha, nullptr);
    context_->pix_fmt = chosen;
    context_->width = width;
    context_->height = height;
    context_->time_base = AVRational{1, 25};
    context_->color_range = AVCOL_RANGE_JPEG;
    context_->thread_count = 1;  // one image in, one file out, in order
    const int opened = avcodec_open2(context_, codec, nullptr);
    if (opened < 0) {
      throw CliError(std::string("cannot start the ") + codec->name +
                     " image encoder: " + AvErrorText(opened));
    }
    // av_frame_get_buffer sizes the planes from these three fields, so they must be set first.
    frame_->format = chosen;
    frame_->width = width;
    frame_->height = height;
    if (av_frame_get_buffer(frame_, 0) < 0) throw CliError("out of memory");
  } catch (...) {
    Release();
    throw;
  }
}

ImageEncoder::~ImageEncoder() { Release(); }

// Works on a half-built encoder too: FFmpeg's free functions accept null, and they or the line
// after them leave the pointers null.
void ImageEncoder::Release() {
  tail_.reset();
  sws_freeContext(scaler_);
  scaler_ = nullptr;
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&context_);
}

void ImageEncoder::Encode(const uint8_t* pixels, int stride, AVPixelFormat source_format,
                          std::vector<uint8_t>& bytes) {
  Convert(pixels, stride, source_format);
  const EncodedImage image = EncodeConverted();
  bytes.assign(image.data, image.data + image.size);
}

void ImageEncoder::Convert(const uint8_t* pixels, int stride, AVPixelFormat source_format) {
  // Returns the same context while the parameters are unchanged; otherwise it frees the old one
  // and makes a new one, so the result must replace scaler_.
  scaler_ = sws_getCachedContext(scaler_, width_, height_, source_format, width_, height_,
                                 context_->pix_fmt, ExactScalerFlags(), nullptr, nullptr, nullptr);
  if (scaler_ == nullptr) throw CliError("cannot convert pixels for the image encoder");
  // The encoder may still hold a reference to the last picture's buffer; this gives the frame a
  // buffer of its own before it is overwritten.
  if (av_frame_make_writable(frame_) < 0) throw CliError("out of memory");
  // The tail's size depends on the source format and on the fixed width and height, so a new
  // format is the one thing that calls for a rebuild.
  if (!tail_ || tail_format_ != source_format) {
    tail_.reset();
    tail_ = std::make_unique<ScalerPicture>(
        source_format, width_,
        PackedTailRows(av_image_get_linesize(source_format, width_, 0), height_));
    tail_format_ = source_format;
  }
  if (!ScalePackedRows(scaler_, pixels, stride, height_, *tail_, frame_->data, frame_->linesize,
                       height_)) {
    throw CliError("cannot convert pixels for the image encoder");
  }
}

// Needs a frame filled by Convert. The returned pointer borrows packet_'s data and is valid until
// the next call or the encoder's destruction, which is why Encode copies it at once.
EncodedImage ImageEncoder::EncodeConverted() {
  av_packet_unref(packet_);
  // Timestamps must rise from picture to picture, since one encoder context serves them all.
  frame_->pts = next_pts_++;
  int result = avcodec_send_frame(context_, frame_);
  if (result < 0) throw CliError("cannot encode an image: " + AvErrorText(result));
  // Relies on a codec that gives a packet for each frame without delay; a request for more input
  // is a negative result too and is thrown as an error.
  result = avcodec_receive_packet(context_, packet_);
  if (result < 0) throw CliError("cannot encode an image: " + AvErrorText(result));
  return EncodedImage{packet_->data, static_cast<size_t>(packet_->size)};
}

void WriteStillImage(const std::string& path, const uint8_t* pixels, int width, int height,
                     int stride, AVPixelFormat source_format, bool keep_alpha) {
  ImageEncoder encoder(ImageCodecFor(path), width, height, keep_alpha);
  std::vector<uint8_t> bytes;
  encoder.Encode(pixels, stride, source_format, bytes);
  WriteFileAtomically(path, bytes.data(), bytes.size());
}
