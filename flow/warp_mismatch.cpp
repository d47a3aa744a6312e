// The warped temporal mismatch of one pyramid level, projected on the gradients.
#include "flow/level_kernels.h"
#include "image/parallel_split.h"

namespace {

void MismatchRow(const FloatRows& previous, const float* current, const float* gx,
                 const float* gy, const float* flow, int y, float* mismatch) {
  const float max_x = static_cast<float>(previous.width - 1);
  const float max_y = static_cast<float>(previous.height - 1);
  const float row = static_cast<float>(y);
  for (int x = 0; x < previous.width; ++x) {
    const float sx = static_cast<float>(x) - flow[2 * x];
    const float sy = row - flow[2 * x + 1];
    float mx = 0.0f;
    float my = 0.0f;
    if (sx >= 0.0f && sx <= max_x && sy >= 0.0f && sy <= max_y) {
      const float dt = SampleFloatBilinear(previous, sx, sy) - current[x];
      mx = dt * gx[x];
      my = dt * gy[x];
    }
    mismatch[2 * x] = mx;
    mismatch[2 * x + 1] = my;
  }
}

}  // namespace

void ComputeMismatchRow(const ZoImage& previous, const ZoImage& current, const ZoImage& grad_x,
                        const ZoImage& grad_y, const ZoImage& flow, ZoImage& mismatch, int y) {
  MismatchRow(FloatRows(previous), FloatRows(current).Row(y), FloatRows(grad_x).Row(y),
              FloatRows(grad_y).Row(y), FloatRows(flow).Row(y), y, FloatRows(mismatch).Row(y));
}

void ComputeMismatch(const ZoImage& previous, const ZoImage& current, const ZoImage& grad_x,
                     const ZoImage& grad_y, const ZoImage& flow, ZoImage& mismatch) {
  const FloatRows previous_rows(previous);
  const FloatRows current_rows(current);
  const FloatRows gx(grad_x);
  const FloatRows gy(grad_y);
  const FloatRows flow_rows(flow);
  const FloatRows mismatch_rows(mismatch);
  ForEachRange(previous_rows.height, 8 * static_cast<int64_t>(previous_rows.width),
               [&](int begin, int end, int) {
                 for (int y = begin; y < end; ++y) {
                   MismatchRow(previous_rows, current_rows.Row(y), gx.Row(y), gy.Row(y),
                               flow_rows.Row(y), y, mismatch_rows.Row(y));
                 }
               });
}
