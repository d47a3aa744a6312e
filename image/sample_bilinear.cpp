// Bilinear sampling of all channels of a ZoImage at a real-valued position, by
// the edge rule of image/bilinear_edge.h (clamped: any position reads only
// in-image elements).

#include "image/bilinear_edge.h"
#include "image/plain_ops.h"
#include "image/unaligned_access.h"
#include "image/zo_image.h"

namespace {

// The four neighbour addresses of a sample position.
struct Neighbours {
  const uint8_t* top_left;
  ptrdiff_t right;  // byte offset to the right neighbour
  ptrdiff_t below;  // byte offset to the logical row below
  float fx;
  float fy;
};

Neighbours NeighboursOf(const ZoImage& image, float x, float y) {
  const BilinearTap column = BilinearAxis(image.width - 1).ClampedTapAt(x);
  const BilinearTap row = BilinearAxis(image.height - 1).ClampedTapAt(y);
  Neighbours n;
  n.top_left = image.PixelAddress(column.first, row.first);
  n.right = static_cast<ptrdiff_t>(column.step) * image.pixel_stride;
  n.below = static_cast<ptrdiff_t>(row.step) * image.row_step;
  n.fx = column.weight;
  n.fy = row.weight;
  return n;
}

float Mix(float tl, float tr, float bl, float br, float fx, float fy) {
  const float top = tl + fx * (tr - tl);
  const float bottom = bl + fx * (br - bl);
  return top + fy * (bottom - top);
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
