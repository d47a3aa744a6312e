// Reads the common kinds of PNG file in one piece with libdeflate, several times
// faster than FFmpeg's decoder: 8 bits a sample, RGB or RGBA, not interlaced,
// without a transparency chunk. The host pixels are the ones FFmpeg's decoder and
// scaler give. Every other file -- another kind, a damaged one, a checksum that
// does not match -- is left to FFmpeg, which then reads it (or reports it) as it
// always has.
//
// The rows are inflated straight into the host frame's memory (behind where its
// pixels go) and unfiltered from there, so reading needs no picture of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "cli/media/png_format.h"

struct libdeflate_decompressor;

class PngDecoder {
 public:
  // Throws CliError when memory is out.
  PngDecoder();
  ~PngDecoder();

  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  // Reads the chunks of the file `bytes`, which must stay in place until
  // DecodeInto. False for a file this reader leaves to FFmpeg, among them one
  // whose image data is too short to hold the rows its header promises: that is
  // found from the sizes alone, before the caller makes a frame of width() x
  // height() for it.
  bool ReadChunks(const uint8_t* bytes, size_t size);

  // The file whose chunks were read last.
  int width() const { return width_; }
  int height() const { return height_; }
  bool has_alpha() const { return channels_ == png_format::kRgbaChannels; }

  // Decodes that file into host pixels (alpha, red, green, blue; opaque without
  // alpha), width() x height() of them, rows `stride` bytes apart (at least
  // width() * kHostPixelBytes) in a buffer of height() * stride bytes. Where the rows leave room
  // (stride above a row's file bytes), the bytes between them are left as the
  // inflate wrote them. False when the image data turns out damaged: the file is
  // then FFmpeg's to read. Throws CliError when memory is out.
  bool DecodeInto(uint8_t* pixels, ptrdiff_t stride);

 private:
  uint8_t* Reserve(std::unique_ptr<uint8_t[]>& buffer, size_t& capacity, size_t bytes);
  std::pair<const uint8_t*, size_t> Stream();

  libdeflate_decompressor* decompressor_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int channels_ = 0;
  std::vector<std::pair<const uint8_t*, size_t>> data_;  // the IDAT chunks, in order
  std::unique_ptr<uint8_t[]> joined_;  // their data in one piece, when there are several
  size_t joined_capacity_ = 0;
  std::unique_ptr<uint8_t[]> filtered_;  // the inflated rows, for a buffer without room
  size_t filtered_capacity_ = 0;
  std::unique_ptr<uint8_t[]> rows_;  // two unfiltered rows: this one and the one above
  size_t rows_capacity_ = 0;
};
