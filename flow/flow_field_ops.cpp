// Whole-field operations on two-channel float flow images: upsampling a coarse
// level's flow to the next finer level, and negation.
#include "flow/flow_estimator.h"

#include <cstddef>

#include "flow/level_kernels.h"
#include "image/parallel_split.h"

namespace {

// The coarse-per-fine step of one axis, the reciprocal of the fine-per-coarse
// ratio, both in float, so that the last fine pixel maps onto the last coarse
// one. A one-pixel axis (either side) maps every position to 0.
float AxisScale(int fine_size, int coarse_size) {
  if (fine_size <= 1 || coarse_size <= 1) return 0.0f;
  const float ratio = static_cast<float>(fine_size - 1) / static_cast<float>(coarse_size - 1);
  return 1.0f / ratio;
}

// Integer cell and fraction of a sample position, by the edge rule of
// image/bilinear_edge.h (through level_kernels.h), as ZoImage::SampleBilinear
// splits them.
struct AxisSample {
  int low;
  int high;
  float fraction;
};

AxisSample SplitPosition(float position, int size) {
  const BilinearTap tap = BilinearAxis(size - 1).TapAt(position);
  return AxisSample{tap.first, tap.first + tap.step, tap.weight};
}

inline float Lerp(float a, float b, float t) { return a + t * (b - a); }

bool IsFlowImage(const ZoImage& image) { return image.type == ZoFloat && image.channels >= 2; }

void FillZero(const FloatRows& rows, int channels) {
  for (int y = 0; y < rows.height; ++y) {
    float* row = rows.Row(y);
    for (int i = 0; i < rows.width * channels; ++i) row[i] = 0.0f;
  }
}

// Columns whose horizontal samples are worked out once for a whole range of rows.
constexpr int kColumnBlock = 256;

// Rows [begin, end) of the upsampled flow, a block of columns at a time: a
// column's horizontal sample is the same in every row.
void UpsampleRows(const ZoImage& fine, const ZoImage& coarse, const FloatRows& fine_rows,
                  const FloatRows& coarse_rows, float scale_x, float scale_y, int begin, int end) {
  const int fine_step = fine.channels;
  const int coarse_step = coarse.channels;
  AxisSample columns[kColumnBlock];
  for (int x0 = 0; x0 < fine.width; x0 += kColumnBlock) {
    const int count = fine.width - x0 < kColumnBlock ? fine.width - x0 : kColumnBlock;
    for (int i = 0; i < count; ++i)
      columns[i] = SplitPosition(static_cast<float>(x0 + i) * scale_x, coarse.width);
    for (int y = begin; y < end; ++y) {
      const AxisSample sy = SplitPosition(static_cast<float>(y) * scale_y, coarse.height);
      const float* upper = coarse_rows.Row(sy.low);
      const float* lower = coarse_rows.Row(sy.high);
      float* out = fine_rows.Row(y) + static_cast<ptrdiff_t>(x0) * fine_step;
      for (int i = 0; i < count; ++i, out += fine_step) {
        const AxisSample& sx = columns[i];
        const int left = sx.low * coarse_step;
        const int right = sx.high * coarse_step;
        for (int c = 0; c < 2; ++c) {
          const float top = Lerp(upper[left + c], upper[right + c], sx.fraction);
          const float bottom = Lerp(lower[left + c], lower[right + c], sx.fraction);
          out[c] = 2.0f * Lerp(top, bottom, sy.fraction);
        }
      }
    }
  }
}

}  // namespace

// Both images must be float with at least two channels; other images are left
// alone. An empty coarse image gives a zero fine flow.
void UpsampleFlow(ZoImage& fine, const ZoImage& coarse) {
  if (!IsFlowImage(fine) || !IsFlowImage(coarse)) return;
  const FloatRows fine_rows(fine);
  const FloatRows coarse_rows(coarse);
  const int fine_step = fine.channels;
  if (coarse.width <= 0 || coarse.height <= 0) {
    FillZero(fine_rows, fine_step);
    return;
  }
  const float scale_x = AxisScale(fine.width, coarse.width);
  const float scale_y = AxisScale(fine.height, coarse.height);
  ForEachRange(fine.height, 8 * static_cast<int64_t>(fine.width), [&](int begin, int end, int) {
    UpsampleRows(fine, coarse, fine_rows, coarse_rows, scale_x, scale_y, begin, end);
  });
}

void NegateFlow(ZoImage& flow) {
  const FloatRows rows(flow);
  const int count = rows.width * flow.channels;
  ForEachRange(rows.height, count, [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y) {
      float* row = rows.Row(y);
      for (int i = 0; i < count; ++i) row[i] = -row[i];
    }
  });
}
