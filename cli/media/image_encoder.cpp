/*
 * Turns pixels into the bytes of one image file by one of two routes fixed in the constructor:
 * PngEncoder for 8-bit PNG, or an FFmpeg encoder with one reused frame and packet for everything
 * else, deep PNG included. Convert or ConvertDeep fills the route's picture and EncodeConverted
 * then compresses it, so a conversion has to come before each encode. When png_ is set the FFmpeg
 * pointers are null, which is why the converting and encoding methods test it first.
 */
#include "cli/media/image_encoder.h"

#include <algorithm>

#include "cli/base/cli_error.h"
#include "cli/media/deep_pixels.h"
#include "cli/media/ffmpeg_util.h"
#include "cli/media/scaler_picture.h"
#include "cli/output/atomic_output.h"
#include "cli/output/file_extension.h"
#include "hostkit/shown_name.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

// The image files the program writes, by extension (compared without case). All
// but JPEG are lossless for 8-bit frames; OpenEXR stores them as 32-bit floats
// (value / 255, no change of transfer curve).
struct ImageFormat {
  const char* extension;
  AVCodecID codec;
};
constexpr ImageFormat kImageFormats[] = {
    {"png", AV_CODEC_ID_PNG},   {"tif", AV_CODEC_ID_TIFF},   {"tiff", AV_CODEC_ID_TIFF},
    {"exr", AV_CODEC_ID_EXR},   {"dpx", AV_CODEC_ID_DPX},    {"tga", AV_CODEC_ID_TARGA},
    {"bmp", AV_CODEC_ID_BMP},   {"ppm", AV_CODEC_ID_PPM},    {"pam", AV_CODEC_ID_PAM},
    {"sgi", AV_CODEC_ID_SGI},   {"qoi", AV_CODEC_ID_QOI},    {"jpg", AV_CODEC_ID_MJPEG},
    {"jpeg", AV_CODEC_ID_MJPEG},
};

// JPEG, the one lossy format: at its finest quantiser.
void SetFinestQuality(AVCodecContext& context) {
  // The flag makes the encoder take its quality from global_quality instead of a bit rate.
  // FF_QP2LAMBDA is one quantiser step in lambda units, so this asks for quantiser 1; qmin has to
  // come down with it, since FFmpeg's default minimum of 2 would clamp it.
  context.flags |= AV_CODEC_FLAG_QSCALE;
  context.global_quality = FF_QP2LAMBDA;
  context.qmin = 1;
  context.qmax = 1;
}

bool IsPlanarFloat(AVPixelFormat format) {
  return format == AV_PIX_FMT_GBRPF32 || format == AV_PIX_FMT_GBRAPF32;
}

// 8-bit ARGB or RGB24 to planar float (G, B, R, A planes) as value / 255, the
// exact inverse of the 8-bit reading (swscale's float alpha is a level off).
void ConvertToPlanarFloat(const uint8_t* pixels, int stride, AVPixelFormat source, int width,
                          int height, AVFrame& frame) {
  const bool argb = source == AV_PIX_FMT_ARGB;
  const int pixel_bytes = argb ? 4 : 3;
  // The offset of red; green and blue follow it in both layouts. The ARGB bytes 255, 10, 20, 30
  // give G 20/255, B 30/255, R 10/255 and A 1.0.
  const int red = argb ? 1 : 0;
  const bool has_alpha_plane = frame.format == AV_PIX_FMT_GBRAPF32;
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = pixels + static_cast<ptrdiff_t>(y) * stride;
    float* planes[4];
    for (int p = 0; p < (has_alpha_plane ? 4 : 3); ++p) {
      planes[p] = reinterpret_cast<float*>(frame.data[p] + static_cast<ptrdiff_t>(y) * frame.linesize[p]);
    }
    for (int x = 0; x < width; ++x, in += pixel_bytes) {
      planes[0][x] = in[red + 1] / 255.0f;
      planes[1][x] = in[red + 2] / 255.0f;
      planes[2][x] = in[red] / 255.0f;
      // planes[3] is left unset without an alpha plane; an RGB24 source has no alpha and becomes
      // opaque.
      if (has_alpha_plane) planes[3][x] = argb ? in[0] / 255.0f : 1.0f;
    }
  }
}

// The picture a deep frame is written from: 16-bit samples in the byte order
// of the file (PNG and DPX big-endian, TIFF little-endian), or OpenEXR's planar
// floats.
AVPixelFormat DeepFormatFor(AVCodecID codec, bool keep_alpha) {
  // AV_PIX_FMT_NONE doubles as the answer that a codec has no deep form. ImageCodecKeepsDepth
  // relies on it, so a case added here also makes that codec count as deep.
  switch (codec) {
    case AV_CODEC_ID_PNG:
      return keep_alpha ? AV_PIX_FMT_RGBA64BE : AV_PIX_FMT_RGB48BE;
    case AV_CODEC_ID_TIFF:
      return keep_alpha ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_RGB48LE;
    case AV_CODEC_ID_DPX:
      return keep_alpha ? AV_PIX_FMT_RGBA64BE : AV_PIX_FMT_RGB48BE;
    case AV_CODEC_ID_EXR:
      return keep_alpha ? AV_PIX_FMT_GBRAPF32LE : AV_PIX_FMT_GBRPF32LE;
    default:
      return AV_PIX_FMT_NONE;
  }
}

}  // namespace

bool ImageCodecKeepsDepth(const AVCodec* codec) {
  return codec != nullptr && DeepFormatFor(codec->id, true) != AV_PIX_FMT_NONE;
}

const AVCodec* ImageCodecFor(const std::string& path) {
  const std::string extension = LowerCaseExtension(path);
  for (const ImageFormat& format : kImageFormats) {
    if (extension != format.extension) continue;
    const AVCodec* codec = avcodec_find_encoder(format.codec);
    if (codec == nullptr) {
      throw CliError(ShownName(path) + ": this FFmpeg has no encoder for ." + extension +
                         " images (use .png or .tif)",
                     kExitUsage);
    }
    return codec;
  }
  throw CliError(ShownName(path) + ": not an image file type that can be written (use .png, .tif, .exr, "
                        ".dpx, .tga, .bmp, .ppm, .pam, .sgi, .qoi or .jpg)",
                 kExitUsage);
}

ImageEncoder::ImageEncoder(const AVCodec* codec, int width, int height, bool keep_alpha,
                           PngCompression png_compression, bool deep)
    : width_(width), height_(height) {
  // Checked before anything is allocated, so DeepFormatFor below yields a real format.
  if (deep && !ImageCodecKeepsDepth(codec)) {
    throw CliError(std::string("internal error: the ") + codec->name +
                   " image encoder writes 8 bits a sample");
  }
  if (codec->id == AV_CODEC_ID_PNG && !deep) {
    png_ = std::make_unique<PngEncoder>(width, height, keep_alpha, SettingsFor(png_compression));
    return;
  }
  // A constructor that throws never gets its destructor run, so the raw FFmpeg pointers have to be
  // released here.
  try {
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
      throw CliError("out of memory");
    }
    const AVPixelFormat wanted = keep_alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
    // A deep encoder takes the format of its file depth. Otherwise a codec that lists no formats
    // gets the wanted one, and the rest get the listed format that loses least; passing keep_alpha
    // makes a lost alpha count only when it is to be kept.
    const AVPixelFormat chosen =
        deep ? DeepFormatFor(codec->id, keep_alpha)
        : codec->pix_fmts == nullptr
            ? wanted
            : avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, wanted, keep_alpha, nullptr);
    context_->pix_fmt = chosen;
    context_->width = width;
    context_->height = height;
    context_->time_base = AVRational{1, 25};
    context_->color_range = AVCOL_RANGE_JPEG;
    context_->thread_count = 1;  // one image in, one file out, in order
    if (codec->id == AV_CODEC_ID_MJPEG) SetFinestQuality(*context_);
    const int opened = avcodec_open2(context_, codec, nullptr);
    if (opened < 0) {
      throw CliError(std::string("cannot start the ") + codec->name +
                     " image encoder: " + AvErrorText(opened));
    }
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

int64_t ImageEncoder::MemoryFor(const AVCodec* codec, int width, int height, bool deep) {
  // Counted with alpha, the larger case, and doubled for picture plus file: a 1920x1080 OpenEXR
  // frame has 16 bytes a pixel, 33,177,600 bytes, so 66,355,200. A codec without depth falls
  // through to the 8-bit figure.
  if (deep && ImageCodecKeepsDepth(codec)) {
    const int picture = av_image_get_buffer_size(DeepFormatFor(codec->id, true), width, height, 1);
    return 2 * static_cast<int64_t>(picture);
  }
  if (codec->id == AV_CODEC_ID_PNG) return PngEncoder::MemoryFor(width, height, true);
  // The converted picture, and a file about as large (uncompressed at worst).
  const AVPixelFormat format =
      codec->pix_fmts == nullptr
          ? AV_PIX_FMT_RGBA
          : avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_RGBA, true, nullptr);
  const int picture = av_image_get_buffer_size(format, width, height, 1);
  return 2 * static_cast<int64_t>(std::max(picture, width * 4 * height));
}

// Runs from the destructor and from a failed constructor, so each pointer may be null, which the
// free calls accept. sws_freeContext gets the pointer by value and cannot clear it, hence the
// explicit reset.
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
  if (png_) {
    if (source_format == AV_PIX_FMT_ARGB) {
      png_->ConvertArgb(pixels, stride);
    } else if (source_format == AV_PIX_FMT_RGB24) {
      png_->ConvertRgb(pixels, stride);
    } else {
      throw CliError("internal error: the PNG writer takes ARGB or RGB pixels");
    }
    return;
  }
  const bool own_conversion =
      IsPlanarFloat(context_->pix_fmt) &&
      (source_format == AV_PIX_FMT_ARGB || source_format == AV_PIX_FMT_RGB24);
  if (own_conversion) {
    // The encoder may still hold a reference to the buffers sent last time; this swaps in private
    // ones before they are overwritten.
    if (av_frame_make_writable(frame_) < 0) throw CliError("out of memory");
    ConvertToPlanarFloat(pixels, stride, source_format, width_, height_, *frame_);
    return;
  }
  // Reuses the context while the source format stays the same, otherwise frees it and makes a new
  // one, so the result has to replace scaler_.
  scaler_ = sws_getCachedContext(scaler_, width_, height_, source_format, width_, height_,
                                 context_->pix_fmt, ExactScalerFlags(), nullptr, nullptr, nullptr);
  if (scaler_ == nullptr) throw CliError("cannot convert pixels for the image encoder");
  if (av_frame_make_writable(frame_) < 0) throw CliError("out of memory");
  // The padded rows depend on the source format alone, as the size is fixed. tail_format_ is set
  // last, so if the allocation throws, tail_ is empty and the next call builds it again.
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

void ImageEncoder::ConvertDeep(const MediaFrame& frame) {
  if (png_ != nullptr || context_ == nullptr || av_frame_make_writable(frame_) < 0 ||
      !PictureFromDeep(frame, *frame_)) {
    throw CliError("internal error: a deep frame for an 8-bit image encoder");
  }
}

EncodedImage ImageEncoder::EncodeConverted() {
  if (png_) {
    const PngEncoder::File file = png_->Encode();
    return EncodedImage{file.data, file.size};
  }
  // Drops the previous file's bytes, which ends the life of the EncodedImage returned before.
  av_packet_unref(packet_);
  // Encoders expect rising timestamps, so the images count 0, 1, 2 in units of the time base.
  frame_->pts = next_pts_++;
  int result = avcodec_send_frame(context_, frame_);
  if (result < 0) throw CliError("cannot encode an image: " + AvErrorText(result));
  // Each image must come back as a packet at once; an encoder asking for more input counts as a
  // failure. The single thread keeps FFmpeg's frame threading from holding images back.
  result = avcodec_receive_packet(context_, packet_);
  if (result < 0) throw CliError("cannot encode an image: " + AvErrorText(result));
  return EncodedImage{packet_->data, static_cast<size_t>(packet_->size)};
}

void WriteStillImage(const std::string& path, const uint8_t* pixels, int width, int height,
                     int stride, AVPixelFormat source_format, bool keep_alpha) {
  // The codec lookup throws for an unknown extension before any work is done, and the file is
  // complete in memory before `path` is touched.
  ImageEncoder encoder(ImageCodecFor(path), width, height, keep_alpha);
  std::vector<uint8_t> bytes;
  encoder.Encode(pixels, stride, source_format, bytes);
  WriteFileAtomically(path, bytes.data(), bytes.size());
}
