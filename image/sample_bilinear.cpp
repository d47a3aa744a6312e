// Bilinear sampling of all channels of a ZoImage at a real-valued position.
//
// Indices are the coordinates truncated toward zero; a position on or beyond the
// last column (row) samples exactly that column (row) through the pair
// (width - 2, width - 1) with fraction 1. Only in-image elements are ever read:
// an image one pixel wide (high) uses its single column (row) as both neighbours,
// NaN positions count as 0, and positions at or below -1, which no caller passes,
// sample the first column (row).
#include <climits>
#include <cstring>

#include "image/plain_ops.h"
#include "image/zo_image.h"

namespace {

// The two neighbours along one axis: `index` and index + 1 (offset `step` bytes
// from the first), mixed as first + fraction x (second - first).
struct AxisTaps {
  int index;
  float fraction;
  bool single;  // the axis has one pixel: both neighbours are pixel 0
};

AxisTaps TapsAlong(float position, int size) {
  if (position != position) position = 0.0f;  // NaN
  AxisTaps taps{0, 0.0f, false};
  // At or below -1 (which no caller passes) the first pixel is sampled; on a
  // one-pixel axis it is its own neighbour, so nothing outside is read.
  if (position <= -1.0f) {
    taps.single = size <= 1;
    return taps;
  }
  // Floats above 2147483520 (the largest below 2^31) are past the last pixel of
  // any image; truncating them to int would overflow.
  taps.index = position <= 2147483520.0f ? static_cast<int>(position) : INT_MAX;
  taps.fraction = position - static_cast<float>(taps.index);
  if (taps.index >= size - 1) {
    taps.index = size - 2;
    taps.fraction = 1.0f;
    if (taps.index < 0) {
      taps.index = 0;
      taps.single = true;
    }
  }
  return taps;
}

// The four neighbour addresses of a sample position.
struct Neighbours {
  const uint8_t* top_left;
  ptrdiff_t right;  // byte offset to the right neighbour
  ptrdiff_t below;  // byte offset to the logical row below
  float fx;
  float fy;
};

Neighbours NeighboursOf(const ZoImage& image, float x, float y) {
  const AxisTaps column = TapsAlong(x, image.width);
  const AxisTaps row = TapsAlong(y, image.height);
  Neighbours n;
  n.top_left = image.PixelAddress(column.index, row.index);
  n.right = column.single ? 0 : image.pixel_stride;
  n.below = row.single ? 0 : image.row_step;
  n.fx = column.fraction;
  n.fy = row.fraction;
  return n;
}

float Mix(float tl, float tr, float bl, float br, float fx, float fy) {
  const float top = tl + fx * (tr - tl);
  const float bottom = bl + fx * (br - bl);
  return top + fy * (bottom - top);
}

float LoadFloat(const uint8_t* address) {
  float value;
  std::memcpy(&value, address, sizeof value);
  return value;
}

bool CannotSample(const ZoImage& image) {
  return image.width <= 0 || image.height <= 0 || image.read_elem == nullptr;
}

void WriteZeros(const ZoImage& image, float* out) {
  for (int c = 0; c < image.channels; ++c) out[c] = 0.0f;
}

}  // namespace

void PlainSampleBilinear(const ZoImage& image, float x, float y, float* out) {
  if (CannotSample(image)) return WriteZeros(image, out);
  const Neighbours n = NeighboursOf(image, x, y);
  const uint8_t* p00 = n.top_left;
  for (int c = 0; c < image.channels; ++c, p00 += image.elem_size) {
    float tl, tr, bl, br;
    image.read_elem(&tl, p00);
    image.read_elem(&tr, p00 + n.right);
    image.read_elem(&bl, p00 + n.below);
    image.read_elem(&br, p00 + n.below + n.right);
    out[c] = Mix(tl, tr, bl, br, n.fx, n.fy);
  }
}

void ZoImage::SampleBilinear(float x, float y, float* out) const {
  if (type != ZoFloat) return PlainSampleBilinear(*this, x, y, out);
  if (CannotSample(*this)) return WriteZeros(*this, out);
  // Float elements are loaded directly instead of through the reader.
  const Neighbours n = NeighboursOf(*this, x, y);
  const uint8_t* p00 = n.top_left;
  for (int c = 0; c < channels; ++c, p00 += sizeof(float)) {
    out[c] = Mix(LoadFloat(p00), LoadFloat(p00 + n.right), LoadFloat(p00 + n.below),
                 LoadFloat(p00 + n.below + n.right), n.fx, n.fy);
  }
}
