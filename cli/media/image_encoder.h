// Encodes single still images (one file per frame): PNG with the program's own
// writer (cli/media/png_encoder.h), every other image format that the file
// extension names with FFmpeg's encoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/media/media_frame.h"
#include "cli/media/png_encoder.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
class ScalerPicture;

// The image codec for a file name's extension; throws CliError (usage) for an
// extension that names no image format.
const AVCodec* ImageCodecFor(const std::string& path);

// Whether `codec` writes images of more than 8 bits a sample: PNG, TIFF and DPX
// at 16 bits, OpenEXR in 32-bit float.
bool ImageCodecKeepsDepth(const AVCodec* codec);

// The bytes of one image file, owned by the encoder that made them.
struct EncodedImage {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

class ImageEncoder {
 public:
  // An encoder for `codec` images of width x height, keeping alpha or not (PNG
  // stores RGBA or RGB; formats without alpha ignore `keep_alpha`). PNG files are
  // compressed as `png_compression` says.
  // `deep` (for a codec that ImageCodecKeepsDepth) writes deep frames at the
  // codec's depth through FFmpeg's encoder, taken with ConvertDeep.
  ImageEncoder(const AVCodec* codec, int width, int height, bool keep_alpha,
               PngCompression png_compression = PngCompression::kDefault, bool deep = false);
  ~ImageEncoder();

  // About the memory one encoder of `codec` holds for width x height images (its
  // picture and its file), for budgeting frames in flight.
  static int64_t MemoryFor(const AVCodec* codec, int width, int height, bool deep = false);

  ImageEncoder(const ImageEncoder&) = delete;
  ImageEncoder& operator=(const ImageEncoder&) = delete;

  // The file bytes of one image from packed pixels of `source_format` (e.g.
  // AV_PIX_FMT_ARGB for host frames, AV_PIX_FMT_RGB24 for flow previews; PNG
  // takes those two only) with
  // rows `stride` bytes apart, into `bytes`. Throws CliError.
  void Encode(const uint8_t* pixels, int stride, AVPixelFormat source_format,
              std::vector<uint8_t>& bytes);
  // Encode in two steps: Convert takes the pixels into the encoder's own picture
  // (they are not looked at afterwards), EncodeConverted makes the file bytes of
  // the picture converted last, which stay valid until the next call. Throw
  // CliError.
  void Convert(const uint8_t* pixels, int stride, AVPixelFormat source_format);
  EncodedImage EncodeConverted();
  // Convert for a deep encoder: the frame's deep companion into its picture.
  void ConvertDeep(const MediaFrame& frame);

 private:
  void Release();

  int width_;
  int height_;
  std::unique_ptr<PngEncoder> png_;  // PNG's writer; the FFmpeg members stay empty
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  std::unique_ptr<ScalerPicture> tail_;  // the last source rows, padded for the scaler
  AVPixelFormat tail_format_ = AV_PIX_FMT_NONE;
  int64_t next_pts_ = 0;
};

// Encodes one image straight to `path` (through a temporary and a rename).
// The codec follows the extension, PNG at the default compression. Throws
// CliError.
void WriteStillImage(const std::string& path, const uint8_t* pixels, int width, int height,
                     int stride, AVPixelFormat source_format, bool keep_alpha);
