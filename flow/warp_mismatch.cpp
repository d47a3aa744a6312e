// The warped temporal mismatch of one pyramid level, projected on the gradients.
#include "flow/level_kernels.h"
#include "flow/level_lanes.h"
#include "image/parallel_split.h"
#include "image/wide_vectors.h"

namespace {

// The plain loop over columns [begin, width), pixel by pixel; the lanes below do
// its operations.
void MismatchRowPlain(const FloatRows& previous, const float* current, const float* gx,
                      const float* gy, const float* flow, int y, int begin, float* mismatch) {
  // The last column and row that can be sampled; both count as inside.
  const float max_x = static_cast<float>(previous.width - 1);
  const float max_y = static_cast<float>(previous.height - 1);
  const float row = static_cast<float>(y);
  for (int x = begin; x < previous.width; ++x) {
    // The flow is subtracted, so pixel x = 10 with a horizontal flow of 2.5 is compared with the
    // previous image at column 7.5.
    const float sx = static_cast<float>(x) - flow[2 * x];
    const float sy = row - flow[2 * x + 1];
    float mx = 0.0f;
    float my = 0.0f;
    // A sample outside the previous image leaves the mismatch at zero, so the pixel adds no
    // evidence. A NaN flow fails these comparisons and ends the same way.
    if (sx >= 0.0f && sx <= max_x && sy >= 0.0f && sy <= max_y) {
      const float dt = SampleFloatBilinear(previous, sx, sy) - current[x];
      mx = dt * gx[x];
      my = dt * gy[x];
    }
    mismatch[2 * x] = mx;
    mismatch[2 * x + 1] = my;
  }
}

// BilinearAxis::TapAt for every lane, at positions from 0 to last (positions
// outside the image are replaced by 0 before, and their lanes discarded after).
template <int kCount>
struct LaneTaps {
  // Index of the first pixel of the pair to blend: the left column or the upper row.
  typename FlowLanes<kCount>::Ints first;
  // Share of the pair's second pixel, from 0 to 1.
  typename FlowLanes<kCount>::Floats weight;
};

// Splits each position into a pixel index and a fraction: 6.25 gives first 6 and weight 0.25. A
// position on last_index has no following pixel, so it uses the pair from last_pair() with weight
// 1, which puts it on that pair's second pixel.
template <int kCount>
TAVRIN_FLOW_LANE_INLINE LaneTaps<kCount> TapsAt(const typename FlowLanes<kCount>::Floats& position,
                                                const BilinearAxis& axis, int last_index) {
  typedef FlowLanes<kCount> L;
  typedef typename L::Ints Ints;
  typedef typename L::Floats Floats;
  // The conversion drops the fraction, which equals rounding down only because positions are never
  // negative here.
  const Ints index = __builtin_convertvector(position, Ints);
  const Ints at_end = index >= last_index;
  const Floats rest = position - __builtin_convertvector(index, Floats);
  LaneTaps<kCount> taps;
  // Adding the scalar to a zero vector copies it into every lane.
  taps.first = at_end ? (Ints{} + axis.last_pair()) : index;
  taps.weight = L::Select(at_end, L::Splat(1.0f), rest);
  return taps;
}

// kCount pixels of MismatchRowPlain at once, one a lane: the sample's four
// pixels loaded lane by lane, the rest in lanes. Compiled twice: portable, and
// for wide vector units.
template <int kCount>
TAVRIN_FLOW_LANE_INLINE void MismatchRowLanes(const FloatRows& previous, const float* current,
                                              const float* gx, const float* gy, const float* flow,
                                              int y, float* mismatch) {
  typedef FlowLanes<kCount> L;
  typedef typename L::Floats Floats;
  typedef typename L::Ints Ints;
  const BilinearAxis columns(previous.width - 1);
  const BilinearAxis rows(previous.height - 1);
  const Floats max_x = L::Splat(static_cast<float>(previous.width - 1));
  const Floats max_y = L::Splat(static_cast<float>(previous.height - 1));
  const Floats zero = L::Splat(0.0f);
  const Floats row = L::Splat(static_cast<float>(y));
  Ints lane_offsets;
#pragma GCC unroll 8
  // Lane i stands for column x + i; at x = 8 with four lanes, the sum below gives 8, 9, 10 and 11.
  for (int i = 0; i < kCount; ++i) lane_offsets[i] = i;
  int x = 0;
  for (; x + kCount <= previous.width; x += kCount) {
    const Floats columns_x = __builtin_convertvector(lane_offsets + x, Floats);
    const Floats sx = columns_x - L::LoadChannel(flow + 2 * x, 2, 0);
    const Floats sy = row - L::LoadChannel(flow + 2 * x, 2, 1);
    // The comparisons give lane masks, joined with & into one. A lane with a NaN flow is outside,
    // as in the plain loop.
    const Ints inside = (sx >= zero) & (sx <= max_x) & (sy >= zero) & (sy <= max_y);
    // Outside lanes must be set to 0 before TapsAt: their raw positions could give indices beyond
    // the image, and the loads below read pixels for every lane, kept or not.
    const LaneTaps<kCount> column = TapsAt<kCount>(L::Select(inside, sx, zero), columns,
                                                   previous.width - 1);
    const LaneTaps<kCount> line = TapsAt<kCount>(L::Select(inside, sy, zero), rows,
                                                 previous.height - 1);
    Floats tl, tr, bl, br;
#pragma GCC unroll 8
    // Lanes may fall on different rows and columns of the previous image, so the four pixels are
    // fetched one lane at a time.
    for (int i = 0; i < kCount; ++i) {
      const float* row0 = previous.Row(line.first[i]);
      const float* row1 = previous.Row(line.first[i] + rows.step());
      const int left = column.first[i];
      const int right = left + columns.step();
      tl[i] = row0[left];
      tr[i] = row0[right];
      bl[i] = row1[left];
      br[i] = row1[right];
    }
    // Blends along the two rows, then between them. With tl 10, tr 20, bl 30, br 40, column weight
    // 0.25 and line weight 0.5, top is 12.5, bottom 32.5 and the sample 22.5; a current value of
    // 20 leaves dt = 2.5.
    const Floats top = tl + column.weight * (tr - tl);
    const Floats bottom = bl + column.weight * (br - bl);
    const Floats dt = (top + line.weight * (bottom - top)) - L::LoadChannel(current + x, 1, 0);
    // Lanes that were outside sampled position 0 instead of their own, so their products are
    // dropped for zero here.
    L::StoreChannel(L::Select(inside, dt * L::LoadChannel(gx + x, 1, 0), zero), 2, 0, mismatch + 2 * x);
    L::StoreChannel(L::Select(inside, dt * L::LoadChannel(gy + x, 1, 0), zero), 2, 1, mismatch + 2 * x);
  }
  // The row pointers stay at the row's start and x goes along as the first column, because the
  // sample position depends on the true column number.
  MismatchRowPlain(previous, current, gx, gy, flow, y, x, mismatch);
}

void MismatchRowPortable(const FloatRows& previous, const float* current, const float* gx,
                         const float* gy, const float* flow, int y, float* mismatch) {
  MismatchRowLanes<4>(previous, current, gx, gy, flow, y, mismatch);
}

#if TAVRIN_HAS_WIDE_VECTORS
// Like the portable one but with eight lanes; reached only after WideVectorsEnabled() has agreed.
TAVRIN_WIDE_TARGET void MismatchRowWide(const FloatRows& previous, const float* current,
                                        const float* gx, const float* gy, const float* flow, int y,
                                        float* mismatch) {
  MismatchRowLanes<8>(previous, current, gx, gy, flow, y, mismatch);
}
#endif

typedef void (*MismatchRowKernel)(const FloatRows& previous, const float* current,
                                  const float* gx, const float* gy, const float* flow, int y,
                                  float* mismatch);

MismatchRowKernel ChosenMismatchRow() {
#if TAVRIN_HAS_WIDE_VECTORS
  if (WideVectorsEnabled()) return MismatchRowWide;
#endif
  return MismatchRowPortable;
}

}  // namespace

// One row of ComputeMismatch, for a caller that walks the rows itself. Nothing is checked: y must
// be a row of every image, and the previous image must be complete, since the flow can point to
// any of its rows.
void ComputeMismatchRow(const ZoImage& previous, const ZoImage& current, const ZoImage& grad_x,
                        const ZoImage& grad_y, const ZoImage& flow, ZoImage& mismatch, int y) {
  ChosenMismatchRow()(FloatRows(previous), FloatRows(current).Row(y), FloatRows(grad_x).Row(y),
              FloatRows(grad_y).Row(y), FloatRows(flow).Row(y), y, FloatRows(mismatch).Row(y));
}

// The previous image sets the size of the work, so the other images must have at least its width
// and height, with two floats a pixel in flow and mismatch.
void ComputeMismatch(const ZoImage& previous, const ZoImage& current, const ZoImage& grad_x,
                     const ZoImage& grad_y, const ZoImage& flow, ZoImage& mismatch) {
  const FloatRows previous_rows(previous);
  const FloatRows current_rows(current);
  const FloatRows gx(grad_x);
  const FloatRows gy(grad_y);
  const FloatRows flow_rows(flow);
  const FloatRows mismatch_rows(mismatch);
  const MismatchRowKernel mismatch_row = ChosenMismatchRow();
  // Ranges share the previous image for reading and write only their own mismatch rows, so
  // mismatch must not share memory with any input.
  ForEachRange(previous_rows.height, 8 * static_cast<int64_t>(previous_rows.width),
               [&](int begin, int end, int) {
                 for (int y = begin; y < end; ++y) {
                   mismatch_row(previous_rows, current_rows.Row(y), gx.Row(y), gy.Row(y),
                               flow_rows.Row(y), y, mismatch_rows.Row(y));
                 }
               });
}
