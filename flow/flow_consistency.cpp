// The forward-backward check, row by row, the counts kept per row and added in
// row order.
#include "flow/flow_consistency.h"

#include <vector>

#include "flow/clamped_sample.h"
#include "image/parallel_split.h"

namespace {

bool IsFlow(const ZoImage& image) { return image.type == ZoFloat && image.channels >= 2; }

bool SameSize(const ZoImage& a, const ZoImage& b) {
  return a.width == b.width && a.height == b.height;
}

// One slot per image row: a row's counts are touched only by the range that holds that row, so the
// ranges need no lock or atomic counter.
struct RowCount {
  int64_t inconsistent = 0;
  int64_t leaving = 0;
};

// The back flow's two channels at (x, y), sampled as one-channel rows would be.
void SampleFlow(const FloatRows& back, int step, float x, float y, float* uv) {
  const BilinearTap column = BilinearAxis(back.width - 1).ClampedTapAt(x);
  const BilinearTap row = BilinearAxis(back.height - 1).ClampedTapAt(y);
  const float* row0 = back.Row(row.first);
  const float* row1 = back.Row(row.first + row.step);
  for (int c = 0; c < 2; ++c) {
    // Channels are interleaved, so with a step of 2 column 3 has u at index 6 and v at index 7.
    const float tl = row0[step * column.first + c];
    const float tr = row0[step * (column.first + column.step) + c];
    const float bl = row1[step * column.first + c];
    const float br = row1[step * (column.first + column.step) + c];
    const float top = tl + column.weight * (tr - tl);
    const float bottom = bl + column.weight * (br - bl);
    // With tl 1, tr 3, bl 5, br 7, a column weight of 0.5 and a row weight of 0.25, top is 2,
    // bottom is 6 and the result is 3.
    uv[c] = top + row.weight * (bottom - top);
  }
}

}  // namespace

ConsistencyCount MarkInconsistentMotion(const ZoImage& there, const ZoImage& back, ZoImage& mask,
                                        const ConsistencySettings& settings) {
  ConsistencyCount count;
  // Returning here leaves the mask unwritten and the counts zero, for which UntrustedFraction
  // gives 0.
  if (!IsFlow(there) || !IsFlow(back) || mask.type != ZoFloat || mask.channels < 1 ||
      !SameSize(there, back) || !SameSize(there, mask) || there.width <= 0 || there.height <= 0) {
    return count;
  }
  const FloatRows there_rows(there);
  const FloatRows back_rows(back);
  const FloatRows mask_rows(mask);
  const int width = there.width;
  std::vector<RowCount> rows(static_cast<size_t>(there.height));
  ForEachRange(there.height, 12 * static_cast<int64_t>(width), [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y) {
      const float* f = there_rows.Row(y);
      float* out = mask_rows.Row(y);
      RowCount& row_count = rows[static_cast<size_t>(y)];
      for (int x = 0; x < width; ++x) {
        const float fu = f[there.channels * x];
        const float fv = f[there.channels * x + 1];
        const float tx = static_cast<float>(x) + fu;
        const float ty = static_cast<float>(y) + fv;
        float value = kMotionTrusted;
        // This test must come before the sampling, whose clamped taps would give a target outside
        // the frame the border's flow. Leaving pixels are counted apart from inconsistent ones.
        if (!InsideImage(back_rows, tx, ty)) {
          value = kMotionLeavesFrame;
          ++row_count.leaving;
        } else {
          float b[2];
          SampleFlow(back_rows, back.channels, tx, ty, b);
          // With the default settings, f = (3, 0) and b = (-2, 0) give 1 against a bound of 0.63,
          // so the pixel is inconsistent; b = (-2.5, 0) gives 0.25 against 0.6525 and passes.
          if (!MotionsCancel(fu, fv, b[0], b[1], settings)) {
            value = kMotionInconsistent;
            ++row_count.inconsistent;
          }
        }
        // Only the mask's first channel is written; further channels keep their values.
        out[mask.channels * x] = value;
      }
    }
  });
  // Widened before multiplying, so the product is not formed in int.
  count.pixels = static_cast<int64_t>(width) * there.height;
  for (const RowCount& row : rows) {
    count.inconsistent += row.inconsistent;
    count.leaving += row.leaving;
  }
  return count;
}
