// Image gradients and the per-pixel structure tensor of one pyramid level.
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "flow/level_kernels.h"
#include "image/parallel_split.h"

namespace {

constexpr double kSixth = 1.0 / 6;

// gx and gy at (x, y) from the rows above, at and below, columns xl <= x <= xr.
inline void GradientAt(const float* top, const float* mid, const float* bottom, int xl, int x,
                       int xr, float* gx, float* gy) {
  const float sx = top[xr] + mid[xr] + bottom[xr] - top[xl] - mid[xl] - bottom[xl];
  const float sy = bottom[xl] + bottom[x] + bottom[xr] - top[xl] - top[x] - top[xr];
  *gx = static_cast<float>(sx * kSixth);
  *gy = static_cast<float>(sy * kSixth);
}

void GradientRow(const float* top, const float* mid, const float* bottom, int width, float* gx,
                 float* gy) {
  const int last = width - 1;
  // Interior columns: neighbours never clamp, so the loop has no branches.
  for (int x = 1; x < last; ++x) {
    const float sx = top[x + 1] + mid[x + 1] + bottom[x + 1] - top[x - 1] - mid[x - 1] -
                     bottom[x - 1];
    const float sy = bottom[x - 1] + bottom[x] + bottom[x + 1] - top[x - 1] - top[x] -
                     top[x + 1];
    gx[x] = static_cast<float>(sx * kSixth);
    gy[x] = static_cast<float>(sy * kSixth);
  }
  if (width >= 1) GradientAt(top, mid, bottom, 0, 0, width > 1 ? 1 : 0, &gx[0], &gy[0]);
  if (width >= 2) GradientAt(top, mid, bottom, last - 1, last, last, &gx[last], &gy[last]);
}

}  // namespace

void ComputeGradients(const ZoImage& image, ZoImage& grad_x, ZoImage& grad_y) {
  const FloatRows in(image);
  const FloatRows gx(grad_x);
  const FloatRows gy(grad_y);
  const int last_row = in.height - 1;
  ForEachRange(in.height, 2 * static_cast<int64_t>(in.width), [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y) {
      const int yt = y > 0 ? y - 1 : 0;
      const int yb = y < last_row ? y + 1 : last_row;
      GradientRow(in.Row(yt), in.Row(y), in.Row(yb), in.width, gx.Row(y), gy.Row(y));
    }
  });
}

void ComputeTensor(const ZoImage& grad_x, const ZoImage& grad_y, ZoImage& tensor) {
  const FloatRows gx_rows(grad_x);
  const FloatRows gy_rows(grad_y);
  const FloatRows tensor_rows(tensor);
  const int width = gx_rows.width;
  // The messages are all alike: the calling thread writes them once the rows
  // are done, as many as the rows found.
  std::atomic<int64_t> suspicious{0};
  ForEachRange(gx_rows.height, 3 * static_cast<int64_t>(width), [&](int begin, int end, int) {
    int64_t found = 0;
    for (int y = begin; y < end; ++y) {
      const float* gx = gx_rows.Row(y);
      const float* gy = gy_rows.Row(y);
      float* t = tensor_rows.Row(y);
      for (int x = 0; x < width; ++x) {
        const float gyy = gy[x] * gy[x];
        t[3 * x] = gx[x] * gx[x];
        t[3 * x + 1] = gx[x] * gy[x];
        t[3 * x + 2] = gyy;
        found += gyy > kGradientSquareBound ? 1 : 0;
      }
    }
    suspicious.fetch_add(found, std::memory_order_relaxed);
  });
  for (int64_t n = suspicious.load(); n > 0; --n) std::fputs("what? \n", stderr);
}
