#include "blur/motion_blur_fast.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blur/flow_sampling.h"
#include "blur/motion_blur_math.h"

namespace {

// The source frame as the sample loops address it.
struct SourceView {
  const uint8_t* origin;  // pixel (0, 0), the top-left one, whatever the memory order
  ptrdiff_t row_step;     // bytes from logical row y to y + 1
  float width;
  float height;
  int max_x;
  int max_y;
  int last_pair_x;         // first column of the last column pair
  int last_pair_y;         // first row of the last row pair
  ptrdiff_t right_bytes;   // to the right neighbour; 0 in a one-column frame
  ptrdiff_t below_bytes;   // to the neighbour below; 0 in a one-row frame
};

SourceView MakeSourceView(const ZoImage& source) {
  SourceView view;
  view.origin = source.PixelAddress(0, 0);
  view.row_step = source.row_step;
  view.width = static_cast<float>(source.width);
  view.height = static_cast<float>(source.height);
  view.max_x = source.max_x;
  view.max_y = source.max_y;
  view.last_pair_x = source.max_x > 0 ? source.max_x - 1 : 0;
  view.last_pair_y = source.max_y > 0 ? source.max_y - 1 : 0;
  view.right_bytes = source.max_x > 0 ? 4 : 0;
  view.below_bytes = source.max_y > 0 ? source.row_step : 0;
  return view;
}

struct SampleTotals {
  float count;
  float channel[4];
};

// High quality uses samples with 0 <= p < size; low quality those whose
// truncation lies in [0, size), that is -1 < p < size.
template <bool kHighQuality>
inline bool AboveLowEdge(float p) {
  return kHighQuality ? p >= 0.0f : p > -1.0f;
}

template <bool kHighQuality>
inline bool IsInsideFrame(const SourceView& view, float px, float py) {
  return AboveLowEdge<kHighQuality>(px) && px < view.width && AboveLowEdge<kHighQuality>(py) &&
         py < view.height;
}

// For a sample outside the frame: true when every later sample of the half path,
// reached by adding (step_x, step_y) again and again, is outside as well. Float
// addition is monotonic, so a coordinate beyond an edge that does not move back
// toward the frame stays beyond it.
template <bool kHighQuality>
inline bool StaysOutsideFrame(const SourceView& view, float px, float py, float step_x,
                              float step_y) {
  return (px >= view.width && step_x >= 0.0f) ||
         (!AboveLowEdge<kHighQuality>(px) && step_x <= 0.0f) ||
         (py >= view.height && step_y >= 0.0f) ||
         (!AboveLowEdge<kHighQuality>(py) && step_y <= 0.0f);
}

// Bilinear sample of the source at (px, py), inside the frame, as
// SampleBilinear4UChar computes it, added to the totals.
inline void AddBilinearSample(const SourceView& view, float px, float py, SampleTotals* totals) {
  int ix = static_cast<int>(px);
  float wx = px - static_cast<float>(ix);
  if (ix >= view.max_x) {
    ix = view.last_pair_x;
    wx = 1.0f;
  }
  int iy = static_cast<int>(py);
  float wy = py - static_cast<float>(iy);
  if (iy >= view.max_y) {
    iy = view.last_pair_y;
    wy = 1.0f;
  }
  const uint8_t* p = view.origin + static_cast<ptrdiff_t>(iy) * view.row_step +
                     static_cast<ptrdiff_t>(ix) * 4;
  const uint8_t* right = p + view.right_bytes;
  const uint8_t* below = p + view.below_bytes;
  const uint8_t* lower_right = below + view.right_bytes;
  totals->count += 1.0f;
  for (int k = 0; k < 4; ++k) {
    const float p_k = p[k];
    const float below_k = below[k];
    const float top = p_k + wx * (static_cast<float>(right[k]) - p_k);
    const float bottom = below_k + wx * (static_cast<float>(lower_right[k]) - below_k);
    totals->channel[k] += top + wy * (bottom - top);
  }
}

// Nearest sample: the source pixel (trunc(px), trunc(py)), inside the frame.
inline void AddNearestSample(const SourceView& view, float px, float py, SampleTotals* totals) {
  const uint8_t* p = view.origin + static_cast<ptrdiff_t>(static_cast<int>(py)) * view.row_step +
                     static_cast<ptrdiff_t>(static_cast<int>(px)) * 4;
  totals->count += 1.0f;
  for (int k = 0; k < 4; ++k) totals->channel[k] += static_cast<float>(p[k]);
}

// Takes `count` sample points from (px, py) on, each one (step_x, step_y) after
// the one before.
template <bool kHighQuality>
inline void WalkHalfPath(const SourceView& view, float px, float py, float step_x, float step_y,
                         int count, SampleTotals* totals) {
  for (int k = 0; k < count; ++k) {
    if (IsInsideFrame<kHighQuality>(view, px, py)) {
      if (kHighQuality) {
        AddBilinearSample(view, px, py, totals);
      } else {
        AddNearestSample(view, px, py, totals);
      }
    } else if (StaysOutsideFrame<kHighQuality>(view, px, py, step_x, step_y)) {
      return;
    }
    px += step_x;
    py += step_y;
  }
}

// The flow field along one frame row: the row pair and its weight are the same
// for every pixel of the row.
struct FlowRow {
  const uint8_t* top;     // flow row of the first of the pair, column 0
  const uint8_t* bottom;  // flow row of the second, column 0
  float weight_y;
  int max_x;
  int last_pair_x;
  ptrdiff_t right_bytes;
};

FlowRow MakeFlowRow(const ZoImage& flow, float fy) {
  const FlowAxisTap row = MakeFlowAxisTap(fy, flow.max_y);
  FlowRow flow_row;
  flow_row.top = flow.PixelAddress(0, row.first);
  flow_row.bottom = flow_row.top + static_cast<ptrdiff_t>(row.has_next) * flow.row_step;
  flow_row.weight_y = row.weight;
  flow_row.max_x = flow.max_x;
  flow_row.last_pair_x = flow.max_x > 0 ? flow.max_x - 1 : 0;
  flow_row.right_bytes = flow.max_x > 0 ? 8 : 0;
  return flow_row;
}

// SampleFlowDirect at (fx, the row's fy).
inline void SampleFlowRow(const FlowRow& row, float fx, float uv[2]) {
  int ix = static_cast<int>(fx);
  float wx = fx - static_cast<float>(ix);
  if (ix >= row.max_x) {
    ix = row.last_pair_x;
    wx = 1.0f;
  }
  const ptrdiff_t left = static_cast<ptrdiff_t>(ix) * 8;
  float tl[2], tr[2], bl[2], br[2];
  std::memcpy(tl, row.top + left, sizeof tl);
  std::memcpy(tr, row.top + left + row.right_bytes, sizeof tr);
  std::memcpy(bl, row.bottom + left, sizeof bl);
  std::memcpy(br, row.bottom + left + row.right_bytes, sizeof br);
  for (int c = 0; c < 2; ++c) {
    uv[c] = InterpolateFlowChannel(tl[c], tr[c], bl[c], br[c], wx, row.weight_y);
  }
}

template <bool kHighQuality>
void BlurRowOfQuality(const MotionBlurJob& job, int y) {
  const SourceView view = MakeSourceView(*job.source);
  const MotionBlurScales& scales = job.scales;
  const FlowRow flow_row = MakeFlowRow(*job.flow, static_cast<float>(y) * scales.flow_y_per_frame_y);
  uint8_t* out = job.output->PixelAddress(0, y);
  const int width = job.source->width;
  const float start_offset = kHighQuality ? 0.0f : 0.5f;
  const float start_y = static_cast<float>(y) + start_offset;

  for (int x = 0; x < width; ++x, out += 4) {
    float uv[2];
    SampleFlowRow(flow_row, static_cast<float>(x) * scales.flow_x_per_frame_x, uv);
    BlurPath path;
    if (!MakeBlurPath(uv[0] * scales.blur_x_per_flow_x, uv[1] * scales.blur_y_per_flow_y, &path)) {
      continue;
    }
    if (!kHighQuality && MovesLessThanOnePixel(path.length)) continue;

    const float start_x = static_cast<float>(x) + start_offset;
    SampleTotals totals = {0.0f, {0.0f, 0.0f, 0.0f, 0.0f}};
    WalkHalfPath<kHighQuality>(view, start_x, start_y, path.step_x, path.step_y,
                               path.samples_per_half, &totals);
    WalkHalfPath<kHighQuality>(view, start_x - path.step_x, start_y - path.step_y, -path.step_x,
                               -path.step_y, path.samples_per_half - 1, &totals);
    StoreAveragedPixel(totals.count, totals.channel, out);
  }
}

}  // namespace

void BlurRowFast(const MotionBlurJob& job, int y) {
  if (job.high_quality) {
    BlurRowOfQuality<true>(job, y);
  } else {
    BlurRowOfQuality<false>(job, y);
  }
}
