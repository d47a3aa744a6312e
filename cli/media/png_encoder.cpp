#include "cli/media/png_encoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cli/base/cli_error.h"
#include "cli/media/png_format.h"

namespace {

constexpr size_t kHeaderBytes = 8 + (8 + 13 + 4) + 8;  // signature, IHDR, IDAT's length and type
constexpr size_t kTrailerBytes = 4 + (8 + 4);          // IDAT's CRC, IEND

using namespace png_format;

// Length, type and data are in place at `chunk`; appends the CRC of type and data.
uint8_t* FinishChunk(uint8_t* chunk, uint32_t data_bytes) {
  const uint32_t crc = libdeflate_crc32(0, chunk + 4, 4 + static_cast<size_t>(data_bytes));
  uint8_t* end = chunk + 8 + data_bytes;
  PutBigEndian(end, crc);
  return end + 4;
}

uint8_t* PutChunkHead(uint8_t* at, const char* type, uint32_t data_bytes) {
  PutBigEndian(at, data_bytes);
  std::memcpy(at + 4, type, 4);
  return at;
}

// One filter over a row of `n` bytes, `bpp` bytes a pixel; `above` is the
// unfiltered row before it (zeros for the first row).
void ApplyFilter(FilterType type, const uint8_t* row, const uint8_t* above, size_t n, size_t bpp,
                 uint8_t* out) {
  switch (type) {
    case kNone:
      std::memcpy(out, row, n);
      return;
    case kSub:
      for (size_t i = 0; i < bpp; ++i) out[i] = row[i];
      for (size_t i = bpp; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
      return;
    case kUp:
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
      return;
    case kAverage:
      for (size_t i = 0; i < bpp; ++i) out[i] = static_cast<uint8_t>(row[i] - (above[i] >> 1));
      for (size_t i = bpp; i < n; ++i) {
        out[i] = static_cast<uint8_t>(row[i] - ((row[i - bpp] + above[i]) >> 1));
      }
      return;
    case kPaeth:
      for (size_t i = 0; i < bpp; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
      for (size_t i = bpp; i < n; ++i) {
        out[i] = static_cast<uint8_t>(
            row[i] - PaethPredictor(row[i - bpp], above[i], above[i - bpp]));
      }
      return;
  }
}

// The adaptive choice's measure: the filtered bytes read as signed, summed by size.
uint64_t SumOfMagnitudes(const uint8_t* bytes, size_t n) {
  uint64_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<uint64_t>(std::abs(static_cast<int8_t>(bytes[i])));
  return sum;
}

}  // namespace

// Measured on footage-like frames (docs/performance.md): the Sub filter with
// libdeflate's fastest level writes files 9 to 27 % smaller than FFmpeg's
// unfiltered zlib level 6 in a fifth to a tenth of the time; level 6 makes them
// 8 to 12 % smaller again in about half of FFmpeg's time; stored blocks skip
// compression altogether (files two to three and a half times as large).
PngSettings SettingsFor(PngCompression compression) {
  switch (compression) {
    case PngCompression::kFast:
      return PngSettings{PngFilter::kNone, 0};
    case PngCompression::kDefault:
      return PngSettings{PngFilter::kSub, 1};
    case PngCompression::kSmall:
      return PngSettings{PngFilter::kSub, 6};
  }
  return PngSettings{};
}

PngEncoder::PngEncoder(int width, int height, bool keep_alpha, PngSettings settings)
    : width_(width), height_(height), channels_(keep_alpha ? kRgbaChannels : kRgbChannels), settings_(settings) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    throw CliError("cannot write a PNG of " + std::to_string(width) + "x" +
                   std::to_string(height) + " pixels");
  }
  row_bytes_ = static_cast<size_t>(width) * static_cast<size_t>(channels_);
  try {
    rows_.reset(new uint8_t[2 * row_bytes_]());
    if (settings_.filter == PngFilter::kAdaptive) candidates_.reset(new uint8_t[5 * row_bytes_]);
    filtered_.reset(new uint8_t[static_cast<size_t>(height) * (1 + row_bytes_)]);
  } catch (const std::bad_alloc&) {
    throw CliError("out of memory");
  }
  compressor_ = libdeflate_alloc_compressor(std::clamp(settings_.deflate_level, 0, 12));
  if (compressor_ == nullptr) throw CliError("out of memory");
}

PngEncoder::~PngEncoder() { libdeflate_free_compressor(compressor_); }

int64_t PngEncoder::MemoryFor(int width, int height, bool keep_alpha) {
  const int64_t rows = (1 + static_cast<int64_t>(width) * (keep_alpha ? kRgbaChannels : kRgbChannels)) * height;
  return rows + rows / 2;
}

void PngEncoder::FilterRow(int y, const uint8_t* row, const uint8_t* above) {
  uint8_t* out = filtered_.get() + static_cast<size_t>(y) * (1 + row_bytes_);
  const size_t bpp = static_cast<size_t>(channels_);
  if (settings_.filter != PngFilter::kAdaptive) {
    const FilterType type = static_cast<FilterType>(settings_.filter);
    out[0] = type;
    ApplyFilter(type, row, above, row_bytes_, bpp, out + 1);
    return;
  }
  FilterType best = kNone;
  uint64_t best_sum = UINT64_MAX;
  for (uint8_t type = kNone; type <= kPaeth; ++type) {
    uint8_t* trial = candidates_.get() + type * row_bytes_;
    ApplyFilter(static_cast<FilterType>(type), row, above, row_bytes_, bpp, trial);
    const uint64_t sum = SumOfMagnitudes(trial, row_bytes_);
    if (sum < best_sum) {
      best_sum = sum;
      best = static_cast<FilterType>(type);
    }
  }
  out[0] = best;
  std::memcpy(out + 1, candidates_.get() + best * row_bytes_, row_bytes_);
}

// `read_row(y, into)` writes row y's unfiltered bytes; rows are filtered as they
// come, each against the one before.
template <typename ReadRow>
void PngEncoder::FilterRows(ReadRow read_row) {
  uint8_t* above = rows_.get();
  uint8_t* row = rows_.get() + row_bytes_;
  std::memset(above, 0, row_bytes_);
  for (int y = 0; y < height_; ++y) {
    read_row(y, row);
    FilterRow(y, row, above);
    std::swap(above, row);
  }
}

void PngEncoder::ConvertArgb(const uint8_t* pixels, ptrdiff_t stride) {
  const bool alpha = channels_ == kRgbaChannels;
  FilterRows([&](int y, uint8_t* into) {
    const uint8_t* in = pixels + y * stride;
    for (int x = 0; x < width_; ++x, in += 4) {
      *into++ = in[1];
      *into++ = in[2];
      *into++ = in[3];
      if (alpha) *into++ = in[0];
    }
  });
}

void PngEncoder::ConvertRgb(const uint8_t* pixels, ptrdiff_t stride) {
  const bool alpha = channels_ == kRgbaChannels;
  FilterRows([&](int y, uint8_t* into) {
    const uint8_t* in = pixels + y * stride;
    if (!alpha) {
      std::memcpy(into, in, row_bytes_);
      return;
    }
    for (int x = 0; x < width_; ++x, in += 3) {
      *into++ = in[0];
      *into++ = in[1];
      *into++ = in[2];
      *into++ = 255;
    }
  });
}

// Capacity for the largest file; only the bytes written count against memory.
uint8_t* PngEncoder::EnsureOutput(size_t bytes) {
  if (bytes > output_capacity_) {
    output_.reset();
    output_capacity_ = 0;
    try {
      output_.reset(new uint8_t[bytes]);
    } catch (const std::bad_alloc&) {
      throw CliError("out of memory");
    }
    output_capacity_ = bytes;
  }
  return output_.get();
}

PngEncoder::File PngEncoder::Encode() {
  const size_t filtered_bytes = static_cast<size_t>(height_) * (1 + row_bytes_);
  const size_t bound = libdeflate_zlib_compress_bound(compressor_, filtered_bytes);
  uint8_t* file = EnsureOutput(kHeaderBytes + bound + kTrailerBytes);
  std::memcpy(file, kSignature, sizeof kSignature);
  uint8_t* header = PutChunkHead(file + 8, "IHDR", 13);
  PutBigEndian(header + 8, static_cast<uint32_t>(width_));
  PutBigEndian(header + 12, static_cast<uint32_t>(height_));
  header[16] = 8;                         // bits a sample
  header[17] = channels_ == kRgbaChannels ? kRgba : kRgb;
  header[18] = header[19] = header[20] = 0;  // deflate, adaptive filtering, no interlace
  uint8_t* data_chunk = FinishChunk(header, 13);
  const size_t compressed = libdeflate_zlib_compress(compressor_, filtered_.get(), filtered_bytes,
                                                     data_chunk + 8, bound);
  if (compressed == 0) throw CliError("internal error: PNG data did not fit its bound");
  PutChunkHead(data_chunk, "IDAT", static_cast<uint32_t>(compressed));
  uint8_t* end_chunk = FinishChunk(data_chunk, static_cast<uint32_t>(compressed));
  PutChunkHead(end_chunk, "IEND", 0);
  output_size_ = static_cast<size_t>(FinishChunk(end_chunk, 0) - file);
  return File{file, output_size_};
}
