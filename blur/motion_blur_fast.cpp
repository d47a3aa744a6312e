#include "blur/motion_blur_fast.h"

#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstring>

#include "blur/flow_sampling.h"
#include "blur/motion_blur_math.h"
#include "blur/motion_blur_reference.h"
#include "blur/path_lanes.h"
#include "image/bilinear_edge.h"
#include "image/wide_vectors.h"

namespace {

// The flow field along one frame row: the row pair and its weight are the same
// for every pixel of the row.
struct FlowRow {
  const uint8_t* top;     // flow row of the first of the pair, column 0
  const uint8_t* bottom;  // flow row of the second, column 0
  float weight_y;
  BilinearAxis columns;  // the edge rule of image/bilinear_edge.h
  ptrdiff_t right_bytes;
};

FlowRow MakeFlowRow(const ZoImage& flow, float fy) {
  const BilinearTap row = BilinearAxis(flow.max_y).TapAt(fy);
  const BilinearAxis columns(flow.max_x);
  const uint8_t* top = flow.PixelAddress(0, row.first);
  return FlowRow{top, top + static_cast<ptrdiff_t>(row.step) * flow.row_step, row.weight,
                 columns, static_cast<ptrdiff_t>(columns.step()) * 8};
}

// SampleFlowDirect at (fx, the row's fy).
inline void SampleFlowRow(const FlowRow& row, float fx, float uv[2]) {
  const BilinearTap column = row.columns.TapAt(fx);
  const float wx = column.weight;
  const ptrdiff_t left = static_cast<ptrdiff_t>(column.first) * 8;
  float tl[2], tr[2], bl[2], br[2];
  std::memcpy(tl, row.top + left, sizeof tl);
  std::memcpy(tr, row.top + left + row.right_bytes, sizeof tr);
  std::memcpy(bl, row.bottom + left, sizeof bl);
  std::memcpy(br, row.bottom + left + row.right_bytes, sizeof br);
  for (int c = 0; c < 2; ++c) {
    uv[c] = InterpolateFlowChannel(tl[c], tr[c], bl[c], br[c], wx, row.weight_y);
  }
}

// Path parameters of a run of pixels, worked out before any path is walked: the
// pixels are independent, so their long chains (flow, square root, divisions)
// overlap instead of each waiting for the walk of the pixel before.
constexpr int kPixelsPerRun = 64;

struct PathRun {
  float step_x[kPixelsPerRun];
  float step_y[kPixelsPerRun];
  int samples_per_half[kPixelsPerRun];  // 0: the pixel keeps its copied value
};

// The blur vectors of a run and their lengths, the first part of a plan.
struct RunVectors {
  float dx[kPixelsPerRun];
  float dy[kPixelsPerRun];
  float length[kPixelsPerRun];
};

// Lanes of the portable code and of the copies for wide vector units.
constexpr int kPortableLanes = 4;
constexpr int kWideLanes = 8;
static_assert(kPixelsPerRun % kWideLanes == 0, "a run is whole groups of lanes");

// Everything the runs of one span share.
struct SpanContext {
  SourceView view;
  FlowRow flow_row;
  MotionBlurScales scales;
  float start_y;
};

// The flow vector of every pixel of the run, scaled to the blur.
TAVRIN_LANE_INLINE void SampleRunVectors(const SpanContext& span, int first_x, int count,
                                         RunVectors* vectors) {
  for (int i = 0; i < count; ++i) {
    float uv[2];
    SampleFlowRow(span.flow_row,
                  static_cast<float>(first_x + i) * span.scales.flow_x_per_frame_x, uv);
    const float dx = uv[0] * span.scales.blur_x_per_flow_x;
    const float dy = uv[1] * span.scales.blur_y_per_flow_y;
    vectors->dx[i] = dx;
    vectors->dy[i] = dy;
    vectors->length[i] = std::sqrt(dx * dx + dy * dy);
  }
  for (int i = count; i % kWideLanes != 0; ++i) {
    vectors->dx[i] = vectors->dy[i] = vectors->length[i] = 0.0f;
  }
}

// MakeBlurPath for every pixel of a run, a group of lanes at a time: each lane
// does the IEEE operations MakeBlurPath does, in its order, so the same bits; a
// pixel left unblurred keeps steps of 0, as MakeBlurPath's untouched path does.
// Lanes past `count` (zero vectors) are planned and never used.
template <bool kHighQuality, int kCount>
TAVRIN_LANE_INLINE void PlanPaths(const RunVectors& vectors, int count, PathRun* run) {
  typedef Lanes<kCount> L;
  typedef typename L::Floats Floats;
  typedef typename L::Ints Ints;
  const Floats zero = {};
  const Ints none = {};
  const Ints two = none + 2;
  for (int i = 0; i < count; i += kCount) {
    const Floats length = L::template Load<Floats>(vectors.length + i);
    const Floats dx = L::template Load<Floats>(vectors.dx + i);
    const Floats dy = L::template Load<Floats>(vectors.dy + i);
    const Floats count_value = length * 0.5f + 1.0f;
    // False for NaN, as in MakeBlurPath; such lanes truncate 0, never out of range.
    const Ints valid = count_value <= kLargestSampleCountValue;
    const Floats in_range = valid ? count_value : zero;
    const Ints truncated = __builtin_convertvector(in_range, Ints);
    const Ints n = truncated < two ? two : truncated;
    const Floats steps = __builtin_convertvector(n - 1, Floats);
    const Floats step_x = dx * 0.5f / steps;
    const Floats step_y = dy * 0.5f / steps;
    // Low quality: !MovesLessThanOnePixel(length).
    const Ints blurred = kHighQuality ? valid : (valid & ~(length < 1.0f));
    const Floats kept_x = valid ? step_x : zero;
    const Floats kept_y = valid ? step_y : zero;
    const Ints samples = blurred ? n : none;
    std::memcpy(run->step_x + i, &kept_x, sizeof kept_x);
    std::memcpy(run->step_y + i, &kept_y, sizeof kept_y);
    std::memcpy(run->samples_per_half + i, &samples, sizeof samples);
  }
}

// The walks of a run, a group of lanes at a time.
template <bool kHighQuality, bool kSingleColumn, int kCount>
TAVRIN_LANE_INLINE void WalkPaths(const SpanContext& span, const PathRun& run, int first_x,
                                  int count, uint8_t* out) {
  typedef Lanes<kCount> L;
  typedef typename L::Floats Floats;
  typedef typename L::Ints Ints;
  const float start_offset = kHighQuality ? 0.0f : 0.5f;
  const Ints none = {};
  for (int i = 0; i < count; i += kCount, out += 4 * kCount) {
    const int lanes = count - i < kCount ? count - i : kCount;
    LaneGroup<kCount> group;
    const Ints planned = L::template Load<Ints>(run.samples_per_half + i);
    group.samples_per_half = L::Sequence(0) < lanes ? planned : none;  // none past the run
    if (!L::Any(group.samples_per_half != 0)) continue;
    group.start_x = __builtin_convertvector(L::Sequence(first_x + i), Floats) + start_offset;
    group.start_y = Floats{} + span.start_y;
    group.step_x = L::template Load<Floats>(run.step_x + i);
    group.step_y = L::template Load<Floats>(run.step_y + i);
    if constexpr (kHighQuality) {
      BlurLaneGroup<true, BilinearLanes<kCount, kSingleColumn>>(span.view, group, lanes, out);
    } else {
      if (!L::Any(group.samples_per_half > kMaxIntegerSumHalfPath)) {
        BlurLaneGroup<false, NearestLanes<kCount, true>>(span.view, group, lanes, out);
      } else {
        BlurLaneGroup<false, NearestLanes<kCount, false>>(span.view, group, lanes, out);
      }
    }
  }
}

// The pixels first_x .. first_x + count - 1 (at most a run) of the span.
template <bool kHighQuality, bool kSingleColumn, int kCount>
TAVRIN_LANE_INLINE void BlurRunBody(const SpanContext& span, int first_x, int count,
                                    uint8_t* out) {
  RunVectors vectors;
  SampleRunVectors(span, first_x, count, &vectors);
  PathRun run;
  PlanPaths<kHighQuality, kCount>(vectors, count, &run);
  WalkPaths<kHighQuality, kSingleColumn, kCount>(span, run, first_x, count, out);
}

template <bool kHighQuality, bool kSingleColumn>
void BlurRun(const SpanContext& span, int first_x, int count, uint8_t* out) {
  BlurRunBody<kHighQuality, kSingleColumn, kPortableLanes>(span, first_x, count, out);
}

// A run compiled again, everything it calls inlined, for wide vector units: the
// same float operations in the same order on every sample, in more lanes.
#if TAVRIN_HAS_WIDE_VECTORS
template <bool kHighQuality, bool kSingleColumn>
TAVRIN_WIDE_TARGET void BlurRunWide(const SpanContext& span, int first_x, int count,
                                    uint8_t* out) {
  BlurRunBody<kHighQuality, kSingleColumn, kWideLanes>(span, first_x, count, out);
}
#endif

typedef void (*RunBlurrer)(const SpanContext& span, int first_x, int count, uint8_t* out);

template <bool kHighQuality, bool kSingleColumn>
RunBlurrer ChosenRunBlurrer() {
#if TAVRIN_HAS_WIDE_VECTORS
  if (WideVectorsEnabled()) return BlurRunWide<kHighQuality, kSingleColumn>;
#endif
  return BlurRun<kHighQuality, kSingleColumn>;
}

template <bool kHighQuality, bool kSingleColumn>
void BlurSpanOfQuality(const MotionBlurJob& job, int y, int x_begin, int x_end) {
  const SpanContext span{
      MakeSourceView(*job.source),
      MakeFlowRow(*job.flow, static_cast<float>(y) * job.scales.flow_y_per_frame_y), job.scales,
      static_cast<float>(y) + (kHighQuality ? 0.0f : 0.5f)};
  uint8_t* out = job.output->PixelAddress(0, y);
  const RunBlurrer blur_run = ChosenRunBlurrer<kHighQuality, kSingleColumn>();
  for (int first_x = x_begin; first_x < x_end; first_x += kPixelsPerRun) {
    const int count = x_end - first_x < kPixelsPerRun ? x_end - first_x : kPixelsPerRun;
    blur_run(span, first_x, count, out + static_cast<ptrdiff_t>(first_x) * 4);
  }
}

}  // namespace

void BlurSpanFast(const MotionBlurJob& job, int y, int x_begin, int x_end) {
  if (!FitsLaneOffsets(*job.source)) {
    // Frames of more than 2 GiB take the plain path, which gives the same bytes.
    BlurSpanReference(job, y, x_begin, x_end);
  } else if (!job.high_quality) {
    BlurSpanOfQuality<false, false>(job, y, x_begin, x_end);
  } else if (job.source->max_x == 0) {
    BlurSpanOfQuality<true, true>(job, y, x_begin, x_end);
  } else {
    BlurSpanOfQuality<true, false>(job, y, x_begin, x_end);
  }
}
