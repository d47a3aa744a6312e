// Whole-image operations of ZoImage: copying with type conversion, per-pixel
// maps, filling and subtraction. Converters are chosen once per call; rows of
// common layouts go through type-specific loops the compiler can vectorise, and
// everything else through the plain per-element paths.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "image/parallel_split.h"
#include "image/plain_ops.h"
#include "image/progress.h"
#include "image/unaligned_access.h"
#include "image/zo_image.h"

namespace {

void UInt8RowToFloat(uint8_t* destination, const uint8_t* source, int count) {
  for (int i = 0; i < count; ++i) StoreFloat(destination + 4 * i, static_cast<float>(source[i]));
}

// The low 8 bits of a float truncated toward zero, as the ZoUInt8 writer stores
// them, without the 64-bit conversion: every float of magnitude 2^31 or more is a
// multiple of 256 (its low 8 bits are 0), as are the values with no integer (NaN,
// infinities, which store 0), so a branch-free select down to the 32-bit range
// gives the same byte and lets the loop vectorise.
uint8_t FloatToLowByte(float value) {
  const float in_int32_range = std::fabs(value) < 2147483648.0f ? value : 0.0f;
  return static_cast<uint8_t>(static_cast<int32_t>(in_int32_range));
}

void FloatRowToUInt8(uint8_t* destination, const uint8_t* source, int count) {
  for (int i = 0; i < count; ++i) destination[i] = FloatToLowByte(LoadFloat(source + 4 * i));
}

void SubtractFloatRow(uint8_t* row, const uint8_t* other_row, int count) {
  for (int i = 0; i < count; ++i) {
    StoreFloat(row + 4 * i, LoadFloat(row + 4 * i) - LoadFloat(other_row + 4 * i));
  }
}

// A row kernel for one (destination, source) layout: `count` elements per row.
typedef void (*RowKernel)(uint8_t* destination, const uint8_t* source, int count);

void CopyRowsWith(ZoImage& destination, const ZoImage& source, const CopyRegion& region,
                  RowKernel kernel) {
  const int count = region.width * region.channels;
  const auto convert_rows = [&](int begin, int end, int) {
    for (int row = begin; row < end; ++row) {
      kernel(destination.PixelAddress(region.destination_x, region.destination_y + row),
             source.PixelAddress(region.source_x, region.source_y + row), count);
    }
  };
  ForEachRange(region.height, count, convert_rows,
               HasSeparateRows(destination) && !ShareMemory(destination, source));
}

// Equal types and channel counts: a row of the region is one block of bytes.
// memmove keeps a copy within one image well defined. Rows are split across
// threads only when no written byte is read or written by another row; other
// copies stay on the calling thread in row order, as they always were.
void CopyRowsAsBytes(ZoImage& destination, const ZoImage& source, const CopyRegion& region) {
  const size_t row_bytes = static_cast<size_t>(region.width) * source.pixel_stride;
  const auto copy_rows = [&](int begin, int end, int) {
    for (int row = begin; row < end; ++row) {
      std::memmove(destination.PixelAddress(region.destination_x, region.destination_y + row),
                   source.PixelAddress(region.source_x, region.source_y + row), row_bytes);
    }
  };
  ForEachRange(region.height, static_cast<int64_t>(row_bytes) / 4, copy_rows,
               HasSeparateRows(destination) && !ShareMemory(destination, source));
}

}  // namespace

void ZoImage::CopyPartFrom(int destination_x, int destination_y, const ZoImage& source,
                           int source_x, int source_y, int width_, int height_) {
  const ElementConverter converter = LookupConverter(type, source.type);
  if (converter == nullptr) return;
  const CopyRegion region = ClipCopyRegion(*this, destination_x, destination_y, source, source_x,
                                           source_y, width_, height_);
  if (region.width == 0 || region.height == 0 || region.channels == 0) return;
  const bool same_layout = channels == source.channels && channels == region.channels;
  if (same_layout && type == source.type) {
    CopyRowsAsBytes(*this, source, region);
  } else if (same_layout && type == ZoFloat && source.type == ZoUInt8) {
    CopyRowsWith(*this, source, region, UInt8RowToFloat);
  } else if (same_layout && type == ZoUInt8 && source.type == ZoFloat) {
    CopyRowsWith(*this, source, region, FloatRowToUInt8);
  } else {
    PlainCopyRegion(*this, source, region, converter);
  }
}

void ZoImage::MapFrom(const ZoImage& source, PixelFunctor& functor) {
  // Pixels the source lacks are left alone; progress still covers every row.
  const int mapped_width = std::min(width, source.width);
  const auto map_rows = [&](int begin, int end, int) {
    for (int y = begin; y < end && y < source.height; ++y) {
      functor.ApplyRow(PixelAddress(0, y), source.PixelAddress(0, y), mapped_width, pixel_stride,
                       source.pixel_stride);
    }
  };
  const auto report_row = [&](int y) {
    ReportProgress(static_cast<float>(y + 1) / static_cast<float>(height));
  };
  ForEachRangeReportingProgress(
      height, mapped_width, report_row, map_rows,
      functor.IsPerPixel() && HasSeparateRows(*this) && !ShareMemory(*this, source));
}

void ZoImage::MapInPlace(PixelFunctor& functor) {
  const auto map_rows = [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y) {
      uint8_t* row = PixelAddress(0, y);
      functor.ApplyRow(row, row, width, pixel_stride, pixel_stride);
    }
  };
  ForEachRange(height, width, map_rows, functor.IsPerPixel() && HasSeparateRows(*this));
}

void ZoImage::Fill(const void* pixel_value) {
  if (width == 0 || height == 0 || pixel_stride == 0) return;
  // The first logical row is filled pixel by pixel; every other row copies it.
  uint8_t* first_row = PixelAddress(0, 0);
  const size_t pixel_bytes = static_cast<size_t>(pixel_stride);
  for (int x = 0; x < width; ++x) std::memcpy(first_row + x * pixel_bytes, pixel_value, pixel_bytes);
  const size_t row_bytes = pixel_bytes * static_cast<size_t>(width);
  ForEachRange(
      height - 1, static_cast<int64_t>(row_bytes) / 4,
      [&](int begin, int end, int) {
        for (int y = begin + 1; y < end + 1; ++y)
          std::memmove(PixelAddress(0, y), first_row, row_bytes);
      },
      HasSeparateRows(*this));
}

void ZoImage::Subtract(const ZoImage& other) {
  if (type != ZoFloat || other.type != ZoFloat || channels != other.channels) {
    PlainSubtract(*this, other);
    return;
  }
  const int count = std::min(width, other.width) * channels;
  const int rows = std::min(height, other.height);
  if (count <= 0) return;
  const auto subtract_rows = [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y)
      SubtractFloatRow(PixelAddress(0, y), other.PixelAddress(0, y), count);
  };
  // Rows of overlapping images are done in order, as they always were.
  ForEachRange(rows, count, subtract_rows, HasSeparateRows(*this) && !ShareMemory(*this, other));
}
