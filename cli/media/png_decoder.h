// Reads the common kinds of PNG file in one piece with libdeflate, several times
// faster than FFmpeg's decoder: 8 bits a sample, RGB or RGBA, not interlaced,
// without a transparency chunk. The host pixels are the ones FFmpeg's decoder and
// scaler give. Every other file -- another kind, a damaged one, a checksum that
// does not match -- is left to FFmpeg, which then reads it (or reports it) as it
// always has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct libdeflate_decompressor;

class PngDecoder {
 public:
  // Throws CliError when memory is out.
  PngDecoder();
  ~PngDecoder();

  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  // Reads the header of the file `bytes` and inflates its rows, which it keeps
  // for ConvertTo. False for a file this reader leaves to FFmpeg (what was
  // inflated before is then gone). Throws CliError when memory is out.
  bool Inflate(const uint8_t* bytes, size_t size);

  // The file inflated last.
  int width() const { return width_; }
  int height() const { return height_; }
  bool has_alpha() const { return channels_ == 4; }

  // Undoes the row filters of the file inflated last into host pixels (alpha,
  // red, green, blue; opaque without alpha), width() x height() of them, rows
  // `stride` bytes apart.
  void ConvertTo(uint8_t* pixels, ptrdiff_t stride);

 private:
  bool Inflate(size_t filtered_bytes);
  uint8_t* Reserve(std::unique_ptr<uint8_t[]>& buffer, size_t& capacity, size_t bytes);

  libdeflate_decompressor* decompressor_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int channels_ = 0;
  std::unique_ptr<uint8_t[]> joined_;  // the IDAT chunks' data, when there are several
  size_t joined_capacity_ = 0;
  std::unique_ptr<uint8_t[]> filtered_;  // the inflated rows, each after its filter byte
  size_t filtered_capacity_ = 0;
  std::unique_ptr<uint8_t[]> rows_;  // two unfiltered rows: this one and the one above
  size_t rows_capacity_ = 0;
};
