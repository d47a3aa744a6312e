// The per-pixel 2x2 least-squares flow update of one pyramid level.
#include <algorithm>
#include <cmath>

#include "flow/flow_estimator.h"
#include "flow/level_kernels.h"
#include "flow/level_lanes.h"
#include "image/parallel_split.h"
#include "image/wide_vectors.h"

namespace {

// Compared with the absolute value of sxy * sxy - sxx * syy. With sxx = syy = 0.3 and sxy = 0 that
// value is 0.09, so the pixel counts as unsolvable and keeps its flow.
constexpr float kDeterminantGuard = 0.1f;

// The plain loop, pixel by pixel; the lanes below do its operations.
void SolveRowPlain(const float* tensor, const float* mismatch, int width, float* flow) {
  for (int x = 0; x < width; ++x) {
    const float sxx = tensor[3 * x];
    const float sxy = tensor[3 * x + 1];
    const float syy = tensor[3 * x + 2];
    const float sxt = mismatch[2 * x];
    const float syt = mismatch[2 * x + 1];
    // The determinant with its sign turned round; the numerators below are turned round too, so
    // the signs cancel and (du, dv) solves the symmetric system with right side (sxt, syt). For
    // tensor (2, 0, 1) and mismatch (4, 3), d is -2, du is -4 / -2 = 2 and dv is -6 / -2 = 3.
    const float d = sxy * sxy - sxx * syy;
    // A NaN determinant compares false here, so such a pixel counts as unsolvable as well.
    const bool solvable = std::fabs(d) > kDeterminantGuard;
    // Unsolvable pixels divide by 1 and discard the result, so the loop needs no
    // branch and never divides by a vanishing determinant.
    const float divisor = solvable ? d : 1.0f;
    const float du = (sxy * syt - syy * sxt) / divisor;
    const float dv = (sxy * sxt - sxx * syt) / divisor;
    // The update is added to the flow already there, so the image must hold the current estimate
    // on entry.
    flow[2 * x] = solvable ? flow[2 * x] + du : flow[2 * x];
    flow[2 * x + 1] = solvable ? flow[2 * x + 1] + dv : flow[2 * x + 1];
  }
}

// kCount pixels of SolveRowPlain at once, one a lane; the rest of the row plain.
// Compiled twice: portable, and for wide vector units.
template <int kCount>
TAVRIN_FLOW_LANE_INLINE void SolveRowLanes(const float* tensor, const float* mismatch, int width,
                                           float* flow) {
  typedef FlowLanes<kCount> L;
  typedef typename L::Floats Floats;
  typedef typename L::Ints Ints;
  const Floats guard = L::Splat(kDeterminantGuard);
  const Floats one = L::Splat(1.0f);
  int x = 0;
  // Only whole groups run in lanes: for a width of 10 and four lanes, the groups start at 0 and 4,
  // and x ends at 8.
  for (; x + kCount <= width; x += kCount) {
    const float* t = tensor + 3 * x;
    const float* m = mismatch + 2 * x;
    float* f = flow + 2 * x;
    const Floats sxx = L::LoadChannel(t, 3, 0);
    const Floats sxy = L::LoadChannel(t, 3, 1);
    const Floats syy = L::LoadChannel(t, 3, 2);
    const Floats sxt = L::LoadChannel(m, 2, 0);
    const Floats syt = L::LoadChannel(m, 2, 1);
    // Both flow channels are loaded before either is stored, since the results go back to the same
    // memory.
    const Floats u = L::LoadChannel(f, 2, 0);
    const Floats v = L::LoadChannel(f, 2, 1);
    const Floats d = sxy * sxy - sxx * syy;
    // A mask per lane. Every lane goes through the same arithmetic, and the mask only chooses the
    // divisor and which result is kept.
    const Ints solvable = L::Abs(d) > guard;
    const Floats divisor = L::Select(solvable, d, one);
    const Floats du = (sxy * syt - syy * sxt) / divisor;
    const Floats dv = (sxy * sxt - sxx * syt) / divisor;
    L::StoreChannel(L::Select(solvable, u + du, u), 2, 0, f);
    L::StoreChannel(L::Select(solvable, v + dv, v), 2, 1, f);
  }
  // Takes the last width - x pixels, with each pointer moved on by its own floats per pixel. A row
  // narrower than kCount is done here entirely; with nothing left over, the call does nothing.
  SolveRowPlain(tensor + 3 * x, mismatch + 2 * x, width - x, flow + 2 * x);
}

void SolveRowPortable(const float* tensor, const float* mismatch, int width, float* flow) {
  SolveRowLanes<4>(tensor, mismatch, width, flow);
}

#if TAVRIN_HAS_WIDE_VECTORS
// Called only through ChosenRowSolver, which asks WideVectorsEnabled() first; a direct call would
// skip that check.
TAVRIN_WIDE_TARGET void SolveRowWide(const float* tensor, const float* mismatch, int width,
                                     float* flow) {
  SolveRowLanes<8>(tensor, mismatch, width, flow);
}
#endif

typedef void (*RowSolver)(const float* tensor, const float* mismatch, int width, float* flow);

// Callers ask once, before their row loop, so the choice costs nothing per row.
RowSolver ChosenRowSolver() {
#if TAVRIN_HAS_WIDE_VECTORS
  if (WideVectorsEnabled()) return SolveRowWide;
#endif
  return SolveRowPortable;
}

// Looks at type and channel count only; the callers deal with differing sizes by taking the
// smallest.
bool IsFloatWithChannels(const ZoImage& image, int channels) {
  return image.type == ZoFloat && image.channels == channels;
}

}  // namespace

// The loops run over the flow image, limited to the pixels all three images
// have; images of another kind are left alone.
void SolveFlowColumns(ZoImage& flow, const ZoImage& tensor, const ZoImage& mismatch, int x,
                      int count) {
  if (!IsFloatWithChannels(flow, 2) || !IsFloatWithChannels(tensor, 3) ||
      !IsFloatWithChannels(mismatch, 2)) {
    return;
  }
  const int width = std::min({flow.width, tensor.width, mismatch.width});
  const int height = std::min({flow.height, tensor.height, mismatch.height});
  // Clips the asked columns to the shared width: x = -2 with count = 5 becomes columns 0 to 2. The
  // sum x + count must fit in an int.
  const int begin = std::max(x, 0);
  const int end = std::min(x + count, width);
  if (begin >= end) return;
  const FloatRows flow_rows(flow);
  const FloatRows tensor_rows(tensor);
  const FloatRows mismatch_rows(mismatch);
  const RowSolver solve_row = ChosenRowSolver();
  for (int y = 0; y < height; ++y) {
    // The pointers start at column begin, so the solver treats the band as a row of its own, end -
    // begin pixels long. This works because no pixel depends on its column number or on its
    // neighbours.
    solve_row(tensor_rows.Row(y) + 3 * begin, mismatch_rows.Row(y) + 2 * begin, end - begin,
             flow_rows.Row(y) + 2 * begin);
  }
}

void ZoFlowEstimator::SolveFlowUpdate(ZoImage& flow, const ZoImage& tensor,
                                      const ZoImage& mismatch) {
  if (!IsFloatWithChannels(flow, 2) || !IsFloatWithChannels(tensor, 3) ||
      !IsFloatWithChannels(mismatch, 2)) {
    return;
  }
  const int width = std::min({flow.width, tensor.width, mismatch.width});
  const int height = std::min({flow.height, tensor.height, mismatch.height});
  const FloatRows flow_rows(flow);
  const FloatRows tensor_rows(tensor);
  const FloatRows mismatch_rows(mismatch);
  const RowSolver solve_row = ChosenRowSolver();
  // A row's result depends on that row alone and is written only there, so the ranges may be
  // worked in any order or side by side. The width is widened before the multiplication, which
  // keeps the product from overflowing an int.
  ForEachRange(height, 8 * static_cast<int64_t>(width), [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y)
      solve_row(tensor_rows.Row(y), mismatch_rows.Row(y), width, flow_rows.Row(y));
  });
}
