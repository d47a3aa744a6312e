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

// Row y of the gradients.
void GradientsRow(const FloatRows& in, const FloatRows& gx, const FloatRows& gy, int y) {
  const int last_row = in.height - 1;
  const int yt = y > 0 ? y - 1 : 0;
  const int yb = y < last_row ? y + 1 : last_row;
  GradientRow(in.Row(yt), in.Row(y), in.Row(yb), in.width, gx.Row(y), gy.Row(y));
}

// Row y of the tensor; returns how many of its squared vertical gradients are
// suspicious.
int64_t TensorRow(const FloatRows& gx_rows, const FloatRows& gy_rows,
                  const FloatRows& tensor_rows, int y) {
  const float* gx = gx_rows.Row(y);
  const float* gy = gy_rows.Row(y);
  float* t = tensor_rows.Row(y);
  int64_t found = 0;
  for (int x = 0; x < gx_rows.width; ++x) {
    const float gyy = gy[x] * gy[x];
    t[3 * x] = gx[x] * gx[x];
    t[3 * x + 1] = gx[x] * gy[x];
    t[3 * x + 2] = gyy;
    found += gyy > kGradientSquareBound ? 1 : 0;
  }
  return found;
}

}  // namespace

void ComputeGradients(const ZoImage& image, ZoImage& grad_x, ZoImage& grad_y) {
  const FloatRows in(image);
  const FloatRows gx(grad_x);
  const FloatRows gy(grad_y);
  ForEachRange(in.height, 2 * static_cast<int64_t>(in.width), [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y) GradientsRow(in, gx, gy, y);
  });
}

void ReportSuspiciousGradients(int64_t count) {
  for (int64_t n = count; n > 0; --n) std::fputs("what? \n", stderr);
}

void ComputeTensor(const ZoImage& grad_x, const ZoImage& grad_y, ZoImage& tensor) {
  const FloatRows gx_rows(grad_x);
  const FloatRows gy_rows(grad_y);
  const FloatRows tensor_rows(tensor);
  // The messages are all alike: the calling thread writes them once the rows
  // are done, as many as the rows found.
  std::atomic<int64_t> suspicious{0};
  ForEachRange(gx_rows.height, 3 * static_cast<int64_t>(gx_rows.width),
               [&](int begin, int end, int) {
                 int64_t found = 0;
                 for (int y = begin; y < end; ++y) found += TensorRow(gx_rows, gy_rows, tensor_rows, y);
                 suspicious.fetch_add(found, std::memory_order_relaxed);
               });
  ReportSuspiciousGradients(suspicious.load());
}

int64_t ComputeGradientsAndTensorRow(const ZoImage& image, ZoImage& grad_x, ZoImage& grad_y,
                                     ZoImage& tensor, int y) {
  const FloatRows gx(grad_x);
  const FloatRows gy(grad_y);
  GradientsRow(FloatRows(image), gx, gy, y);
  return TensorRow(gx, gy, FloatRows(tensor), y);
}
