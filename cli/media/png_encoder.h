// PNG files of 8-bit RGB or RGBA pictures, filtered row by row and compressed in
// one piece with libdeflate (several times faster than zlib at the same size).
// The file holds IHDR, one IDAT and IEND: every byte of the pixels given comes
// back when the file is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cli/base/png_compression.h"

struct libdeflate_compressor;

// The row filter in front of deflate: one filter for every row, or the one of the
// five whose output has the smallest sum of magnitudes, per row (the common
// heuristic, a little slower and usually the smallest file).
enum class PngFilter { kNone, kSub, kUp, kAverage, kPaeth, kAdaptive };

// The settings the compression levels stand for.
struct PngSettings {
  PngFilter filter = PngFilter::kSub;
  int deflate_level = 1;  // libdeflate's 0 (stored, no compression) to 12
};
PngSettings SettingsFor(PngCompression compression);

class PngEncoder {
 public:
  // An encoder for width x height pictures (1 to 16384 a side) with or without
  // alpha. Throws CliError when memory is out.
  PngEncoder(int width, int height, bool keep_alpha, PngSettings settings);
  ~PngEncoder();

  // About the memory an encoder holds: its filtered rows and the file, which for
  // footage stays well under half their size (only the bytes written count).
  static int64_t MemoryFor(int width, int height, bool keep_alpha);

  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // Takes host pixels (alpha, red, green, blue; rows `stride` bytes apart) and
  // filters them into the encoder's own buffer: they are not looked at again.
  void ConvertArgb(const uint8_t* pixels, ptrdiff_t stride);
  // The same from packed RGB rows (3 bytes a pixel); alpha, if kept, is 255.
  void ConvertRgb(const uint8_t* pixels, ptrdiff_t stride);
  // Compresses the rows converted last into a complete file, valid until the
  // next call. Throws CliError when memory is out.
  struct File {
    const uint8_t* data;
    size_t size;
  };
  File Encode();

 private:
  template <typename ReadRow>
  void FilterRows(ReadRow read_row);
  void FilterRow(int y, const uint8_t* row, const uint8_t* above);
  uint8_t* EnsureOutput(size_t bytes);

  int width_;
  int height_;
  int channels_;
  PngSettings settings_;
  size_t row_bytes_;                           // pixel bytes of a row
  std::unique_ptr<uint8_t[]> rows_;            // two unfiltered rows: this one and the one above
  std::unique_ptr<uint8_t[]> candidates_;      // the adaptive filter's five trial rows
  std::unique_ptr<uint8_t[]> filtered_;        // every row: its filter byte, then its bytes
  std::unique_ptr<uint8_t[]> output_;          // the file
  size_t output_capacity_ = 0;
  size_t output_size_ = 0;
  libdeflate_compressor* compressor_ = nullptr;
};
