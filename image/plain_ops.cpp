// The plain per-element paths of CopyPartFrom, Subtract and Fill.
#include "image/plain_ops.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Moves a start coordinate that is negative on either side up to 0, shortening
// the span by the same amount.
void ClipStart(int64_t& destination_start, int64_t& source_start, int64_t& length) {
  // One shift serves both sides so that source and destination pixels stay paired: starts -3 and 2
  // with length 10 become 0 and 5 with length 7.
  const int64_t shift = std::max<int64_t>({0, -destination_start, -source_start});
  destination_start += shift;
  source_start += shift;
  length -= shift;
}

int64_t ClipLength(int64_t length, int64_t destination_start, int64_t destination_size,
                   int64_t source_start, int64_t source_size) {
  // Expects starts already raised to 0 or more by ClipStart. Continuing that example with sizes 5
  // and 9, min(7, 5 - 0, 9 - 5) leaves 4. A start beyond an image's end gives a negative length,
  // which becomes 0 below.
  length = std::min({length, destination_size - destination_start, source_size - source_start});
  return std::max<int64_t>(length, 0);
}

}  // namespace

CopyRegion ClipCopyRegion(const ZoImage& destination, int destination_x, int destination_y,
                          const ZoImage& source, int source_x, int source_y, int width,
                          int height) {
  // Widened to 64 bits so that negating or subtracting extreme int coordinates cannot overflow.
  int64_t dx = destination_x, dy = destination_y, sx = source_x, sy = source_y;
  int64_t w = width, h = height;
  ClipStart(dx, sx, w);
  ClipStart(dy, sy, h);
  w = ClipLength(w, dx, destination.width, sx, source.width);
  h = ClipLength(h, dy, destination.height, sy, source.height);
  // If either axis clips to nothing, all positions and both sizes stay 0. Channels are set
  // regardless, so emptiness must be judged by width and height.
  CopyRegion region{};
  if (w > 0 && h > 0) {
    region.destination_x = static_cast<int>(dx);
    region.destination_y = static_cast<int>(dy);
    region.source_x = static_cast<int>(sx);
    region.source_y = static_cast<int>(sy);
    region.width = static_cast<int>(w);
    region.height = static_cast<int>(h);
  }
  region.channels = std::max(0, std::min(source.channels, destination.channels));
  return region;
}

// Checks neither the region nor the converter: the region must come clipped to these two images
// and the converter must not be null. Destination channels beyond region.channels keep their
// values.
void PlainCopyRegion(ZoImage& destination, const ZoImage& source, const CopyRegion& region,
                     ElementConverter converter) {
  const ptrdiff_t destination_elem = destination.elem_size;
  const ptrdiff_t source_elem = source.elem_size;
  for (int row = 0; row < region.height; ++row) {
    uint8_t* destination_pixel =
        destination.PixelAddress(region.destination_x, region.destination_y + row);
    const uint8_t* source_pixel = source.PixelAddress(region.source_x, region.source_y + row);
    for (int x = 0; x < region.width; ++x) {
      for (int c = 0; c < region.channels; ++c) {
        converter(destination_pixel + c * destination_elem, source_pixel + c * source_elem);
      }
      destination_pixel += destination.pixel_stride;
      source_pixel += source.pixel_stride;
    }
  }
}

void PlainSubtract(ZoImage& image, const ZoImage& other) {
  const ElementConverter read_this = image.read_elem;
  const ElementConverter read_other = LookupConverter(ZoFloat, other.type);
  // LookupConverter takes the destination type first, so this one goes from float back to the
  // image's own type.
  const ElementConverter write_this = LookupConverter(image.type, ZoFloat);
  // If any of the three conversions is missing, the image is left unchanged.
  if (read_this == nullptr || read_other == nullptr || write_this == nullptr) return;
  const int width = std::min(image.width, other.width);
  const int height = std::min(image.height, other.height);
  const int channels = std::min(image.channels, other.channels);
  for (int y = 0; y < height; ++y) {
    uint8_t* pixel = image.PixelAddress(0, y);
    const uint8_t* other_pixel = other.PixelAddress(0, y);
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        float a = 0.0f, b = 0.0f;
        // Both operands are read before the write, so `other` may be the image itself. The
        // difference is taken in float whatever the two element types are.
        read_this(&a, pixel + static_cast<ptrdiff_t>(c) * image.elem_size);
        read_other(&b, other_pixel + static_cast<ptrdiff_t>(c) * other.elem_size);
        const float difference = a - b;
        write_this(pixel + static_cast<ptrdiff_t>(c) * image.elem_size, &difference);
      }
      pixel += image.pixel_stride;
      other_pixel += other.pixel_stride;
    }
  }
}

void PlainFill(ZoImage& image, const void* pixel_value) {
  // The whole stride is copied for each pixel, so `pixel_value` must supply pixel_stride bytes,
  // including any beyond the channels.
  const size_t pixel_bytes = static_cast<size_t>(image.pixel_stride);
  if (pixel_bytes == 0) return;
  for (int y = 0; y < image.height; ++y) {
    // Starting each row from its own address leaves padding between rows untouched.
    uint8_t* pixel = image.PixelAddress(0, y);
    for (int x = 0; x < image.width; ++x, pixel += image.pixel_stride) {
      std::memcpy(pixel, pixel_value, pixel_bytes);
    }
  }
}
