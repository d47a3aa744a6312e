#include "cli/media/png_decoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "cli/base/cli_error.h"
#include "cli/media/png_format.h"
#include "hostkit/host_frame.h"

using namespace png_format;

namespace {

constexpr size_t kMostDeflateRatio = 1032;

struct FileLayout {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<std::pair<const uint8_t*, size_t>>* data = nullptr;  // the IDAT chunks, in order
};

// 8-bit RGB or RGBA, deflated, standard filters, not interlaced.
bool ReadHeader(const uint8_t* data, uint32_t length, FileLayout& layout) {
  if (length != 13) return false;
  const uint32_t width = ReadBigEndian(data);
  const uint32_t height = ReadBigEndian(data + 4);
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
  const bool plain = data[10] == 0 && data[11] == 0 && data[12] == 0;
  if (data[8] != 8 || !plain || (data[9] != kRgb && data[9] != kRgba)) return false;
  layout.width = static_cast<int>(width);
  layout.height = static_cast<int>(height);
  layout.channels = data[9] == kRgba ? kRgbaChannels : kRgbChannels;
  return true;
}

// Walks the chunks: true when the file is one of the kinds read here, every
// chunk's checksum matches and the image data is complete up to IEND.
bool WalkChunks(const uint8_t* bytes, size_t size, FileLayout& layout) {
  if (size < sizeof kSignature || std::memcmp(bytes, kSignature, sizeof kSignature) != 0) {
    return false;
  }
  size_t at = sizeof kSignature;
  bool first = true;
  for (;;) {
    if (size - at < 12) return false;
    const uint32_t length = ReadBigEndian(bytes + at);
    if (length > size - at - 12) return false;
    const uint8_t* type = bytes + at + 4;
    const uint8_t* data = type + 4;
    if (libdeflate_crc32(0, type, 4 + static_cast<size_t>(length)) != ReadBigEndian(data + length)) {
      return false;
    }
    at += 12 + static_cast<size_t>(length);
    const bool is_header = std::memcmp(type, "IHDR", 4) == 0;
    if (first != is_header) return false;
    first = false;
    if (is_header) {
      if (!ReadHeader(data, length, layout)) return false;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      // An empty chunk adds nothing to the stream.
      if (length > 0) layout.data->emplace_back(data, length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      return !layout.data->empty();
    } else if ((type[0] & 0x20) == 0 || std::memcmp(type, "tRNS", 4) == 0) {
      // Another critical chunk (a palette), or transparency: FFmpeg's to read.
      return false;
    }
  }
}

// The bytes of the inflated rows: a filter byte and the samples of each row.
uint64_t FilteredBytes(const FileLayout& layout) {
  const uint64_t row_samples = static_cast<uint64_t>(layout.width) * static_cast<uint64_t>(layout.channels);
  return static_cast<uint64_t>(layout.height) * (1 + row_samples);
}

// Deflate shrinks data at most about 1032 times: a header that promises more rows
// than its image data could hold is damage, found before any frame is made for
// it. The sides are at most kMaxSide and the chunks lie in the file, so nothing
// here overflows 64 bits.
bool DataCanHoldRows(const FileLayout& layout) {
  uint64_t compressed = 0;
  for (const auto& piece : *layout.data) compressed += piece.second;
  return FilteredBytes(layout) / kMostDeflateRatio <= compressed;
}

// The filters that predict from the pixel to the left, pixel by pixel with that
// pixel's kBpp samples kept in locals (a byte loop reads each back from the row
// it has just written, and waits for the store). Left of the first pixel, and
// above-left of it, count as zeros, as the filters define them.
template <size_t kBpp, typename Predict>
void UndoLeftPrediction(const uint8_t* in, const uint8_t* above, size_t n, uint8_t* row,
                        Predict predict) {
  uint8_t left[kBpp] = {};
  uint8_t above_left[kBpp] = {};
  for (size_t i = 0; i + kBpp <= n; i += kBpp) {
    for (size_t c = 0; c < kBpp; ++c) {
      const uint8_t up = above[i + c];
      left[c] = static_cast<uint8_t>(in[i + c] + predict(left[c], up, above_left[c]));
      above_left[c] = up;
      row[i + c] = left[c];
    }
  }
}

template <size_t kBpp>
void UnfilterLeftPredicted(uint8_t type, const uint8_t* in, const uint8_t* above, size_t n,
                           uint8_t* row) {
  switch (type) {
    case kSub:
      return UndoLeftPrediction<kBpp>(in, above, n, row,
                                      [](uint8_t left, uint8_t, uint8_t) { return left; });
    case kAverage:
      return UndoLeftPrediction<kBpp>(in, above, n, row, [](uint8_t left, uint8_t up, uint8_t) {
        return static_cast<uint8_t>((left + up) >> 1);
      });
    default:  // kPaeth
      return UndoLeftPrediction<kBpp>(in, above, n, row,
                                      [](uint8_t left, uint8_t up, uint8_t up_left) {
                                        return PaethPredictor(left, up, up_left);
                                      });
  }
}

// Undoes one row's filter: `in` the filtered bytes, `above` the unfiltered row
// before (zeros for the first row), `bpp` bytes a pixel (3 or 4: the kinds this
// reader takes).
void UnfilterRow(uint8_t type, const uint8_t* in, const uint8_t* above, size_t n, size_t bpp,
                 uint8_t* row) {
  switch (type) {
    case kNone:
      std::memcpy(row, in, n);
      return;
    case kUp:
      for (size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(in[i] + above[i]);
      return;
    default:  // Sub, Average or Paeth; Inflate let no other type through
      if (bpp == kRgbaChannels) return UnfilterLeftPredicted<kRgbaChannels>(type, in, above, n, row);
      return UnfilterLeftPredicted<kRgbChannels>(type, in, above, n, row);
  }
}

}  // namespace

PngDecoder::PngDecoder() : decompressor_(libdeflate_alloc_decompressor()) {
  if (decompressor_ == nullptr) throw CliError("out of memory");
}

PngDecoder::~PngDecoder() { libdeflate_free_decompressor(decompressor_); }

uint8_t* PngDecoder::Reserve(std::unique_ptr<uint8_t[]>& buffer, size_t& capacity, size_t bytes) {
  if (bytes > capacity) {
    buffer.reset();
    capacity = 0;
    try {
      buffer.reset(new uint8_t[bytes]);
    } catch (const std::bad_alloc&) {
      throw CliError("out of memory");
    }
    capacity = bytes;
  }
  return buffer.get();
}

bool PngDecoder::ReadChunks(const uint8_t* bytes, size_t size) {
  width_ = height_ = channels_ = 0;
  data_.clear();
  FileLayout layout;
  layout.data = &data_;
  if (!WalkChunks(bytes, size, layout) || !DataCanHoldRows(layout)) {
    data_.clear();
    return false;
  }
  width_ = layout.width;
  height_ = layout.height;
  channels_ = layout.channels;
  return true;
}

// The zlib stream of the IDAT chunks, joined when there are several.
std::pair<const uint8_t*, size_t> PngDecoder::Stream() {
  if (data_.size() == 1) return data_.front();
  size_t bytes = 0;
  for (const auto& piece : data_) bytes += piece.second;
  uint8_t* joined = Reserve(joined_, joined_capacity_, bytes);
  for (const auto& piece : data_) {
    std::memcpy(joined, piece.first, piece.second);
    joined += piece.second;
  }
  return {joined_.get(), bytes};
}

bool PngDecoder::DecodeInto(uint8_t* pixels, ptrdiff_t stride) {
  if (data_.empty()) return false;
  const size_t n = static_cast<size_t>(width_) * static_cast<size_t>(channels_);
  const size_t bpp = static_cast<size_t>(channels_);
  const size_t rows_bytes = static_cast<size_t>(height_) * (1 + n);
  // ReadChunks saw that the data can hold these rows.
  const std::pair<const uint8_t*, size_t> stream = Stream();
  // The rows go at the end of the frame's buffer when each fits in a stride: then
  // row y's pixels, written after its file bytes were read, end before row y + 1's
  // file bytes begin.
  const size_t frame_bytes = static_cast<size_t>(height_) * static_cast<size_t>(stride);
  uint8_t* filtered = static_cast<size_t>(stride) >= 1 + n
                          ? pixels + (frame_bytes - rows_bytes)
                          : Reserve(filtered_, filtered_capacity_, rows_bytes);
  // Exactly the rows the header calls for: a shorter or longer stream is damage.
  if (libdeflate_zlib_decompress(decompressor_, stream.first, stream.second, filtered,
                                 rows_bytes, nullptr) != LIBDEFLATE_SUCCESS) {
    return false;
  }
  for (size_t at = 0; at < rows_bytes; at += 1 + n) {
    if (filtered[at] > kPaeth) return false;
  }
  uint8_t* above = Reserve(rows_, rows_capacity_, 2 * n);
  uint8_t* row = above + n;
  std::memset(above, 0, n);
  for (int y = 0; y < height_; ++y, filtered += 1 + n) {
    UnfilterRow(filtered[0], filtered + 1, above, n, bpp, row);
    uint8_t* out = pixels + y * stride;
    const uint8_t* in = row;
    if (channels_ == kRgbaChannels) {
      for (int x = 0; x < width_; ++x, in += kRgbaChannels, out += kHostPixelBytes) {
        out[0] = in[3];
        out[1] = in[0];
        out[2] = in[1];
        out[3] = in[2];
      }
    } else {
      for (int x = 0; x < width_; ++x, in += kRgbChannels, out += kHostPixelBytes) {
        out[0] = 255;
        out[1] = in[0];
        out[2] = in[1];
        out[3] = in[2];
      }
    }
    std::swap(above, row);
  }
  return true;
}
