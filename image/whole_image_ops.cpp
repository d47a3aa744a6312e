// Whole-image operations of ZoImage: copying with type conversion, per-pixel
// maps, filling and subtraction. Converters are chosen once per call; rows of
// common layouts go through type-specific loops the compiler can vectorise, and
// everything else through the plain per-element paths.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "image/parallel_split.h"
#include "image/plain_ops.h"
#include "image/progress.h"
#include "image/zo_image.h"

namespace {

float LoadFloat(const uint8_t* address) {
  float value;
  std::memcpy(&value, address, sizeof value);
  return value;
}

void StoreFloat(uint8_t* address, float value) { std::memcpy(address, &value, sizeof value); }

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

// Bytes [first, last) that the image's rows occupy.
std::pair<uintptr_t, uintptr_t> SpanOf(const ZoImage& image) {
  if (image.data == nullptr || image.width <= 0 || image.height <= 0) return {0, 0};
  const uintptr_t top = reinterpret_cast<uintptr_t>(image.PixelAddress(0, 0));
  const uintptr_t bottom = reinterpret_cast<uintptr_t>(image.PixelAddress(0, image.height - 1));
  const size_t row_bytes =
      static_cast<size_t>(image.width) * static_cast<size_t>(image.pixel_stride);
  return {std::min(top, bottom), std::max(top, bottom) + row_bytes};
}

bool MemoryOverlaps(const ZoImage& a, const ZoImage& b) {
  const auto span_a = SpanOf(a);
  const auto span_b = SpanOf(b);
  return span_a.first < span_b.second && span_b.first < span_a.second;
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
  if (MemoryOverlaps(destination, source)) return convert_rows(0, region.height, 0);
  ForEachRange(region.height, count, convert_rows);
}

// Equal types and channel counts: a row of the region is one block of bytes.
// memmove keeps a copy within one image well defined; such a copy stays on the
// calling thread in row order, since its rows may overlap one another.
void CopyRowsAsBytes(ZoImage& destination, const ZoImage& source, const CopyRegion& region) {
  const size_t row_bytes = static_cast<size_t>(region.width) * source.pixel_stride;
  const auto copy_rows = [&](int begin, int end, int) {
    for (int row = begin; row < end; ++row) {
      std::memmove(destination.PixelAddress(region.destination_x, region.destination_y + row),
                   source.PixelAddress(region.source_x, region.source_y + row), row_bytes);
    }
  };
  if (MemoryOverlaps(destination, source)) return copy_rows(0, region.height, 0);
  ForEachRange(region.height, static_cast<int64_t>(row_bytes) / 4, copy_rows);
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
      uint8_t* pixel = PixelAddress(0, y);
      const uint8_t* source_pixel = source.PixelAddress(0, y);
      for (int x = 0; x < mapped_width; ++x) {
        functor.Apply(pixel, source_pixel);
        pixel += pixel_stride;
        source_pixel += source.pixel_stride;
      }
    }
  };
  const auto report_row = [&](int y) {
    ReportProgress(static_cast<float>(y + 1) / static_cast<float>(height));
  };
  if (functor.IsPerPixel() && !MemoryOverlaps(*this, source)) {
    ForEachRangeReportingFirst(height, mapped_width, report_row, map_rows);
  } else {
    for (int y = 0; y < height; ++y) {
      report_row(y);
      map_rows(y, y + 1, 0);
    }
  }
}

void ZoImage::MapInPlace(PixelFunctor& functor) {
  const auto map_rows = [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y) {
      uint8_t* pixel = PixelAddress(0, y);
      for (int x = 0; x < width; ++x, pixel += pixel_stride) functor.Apply(pixel, pixel);
    }
  };
  if (functor.IsPerPixel()) {
    ForEachRange(height, width, map_rows);
  } else {
    map_rows(0, height, 0);
  }
}

void ZoImage::Fill(const void* pixel_value) {
  if (width == 0 || height == 0 || pixel_stride == 0) return;
  // The first logical row is filled pixel by pixel; every other row copies it.
  uint8_t* first_row = PixelAddress(0, 0);
  const size_t pixel_bytes = static_cast<size_t>(pixel_stride);
  for (int x = 0; x < width; ++x) std::memcpy(first_row + x * pixel_bytes, pixel_value, pixel_bytes);
  const size_t row_bytes = pixel_bytes * static_cast<size_t>(width);
  ForEachRange(height - 1, static_cast<int64_t>(row_bytes) / 4, [&](int begin, int end, int) {
    for (int y = begin + 1; y < end + 1; ++y)
      std::memmove(PixelAddress(0, y), first_row, row_bytes);
  });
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
  if (MemoryOverlaps(*this, other)) return subtract_rows(0, rows, 0);
  ForEachRange(rows, count, subtract_rows);
}
