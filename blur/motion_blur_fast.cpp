#include "blur/motion_blur_fast.h"

#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstring>

#include "blur/interpolation.h"
#include "blur/motion_blur_math.h"
#include "blur/motion_blur_reference.h"
#include "blur/path_lanes.h"
#include "image/bilinear_edge.h"
#include "image/wide_vectors.h"

namespace {

// The flow field along one frame row: the row pair and its weight are the same
// for every pixel of the row.
struct FlowRow {
  const uint8_t* top;        // flow row of the first of the pair, column 0
  ptrdiff_t bottom_bytes;    // from there to the flow row of the second
  float weight_y;
  int last_column;           // the edge rule of image/bilinear_edge.h
  int last_column_pair;
  ptrdiff_t right_bytes;
};

FlowRow MakeFlowRow(const ZoImage& flow, float fy) {
  const BilinearTap row = BilinearAxis(flow.max_y).TapAt(fy);
  const BilinearAxis columns(flow.max_x);
  return FlowRow{flow.PixelAddress(0, row.first),
                 static_cast<ptrdiff_t>(row.step) * flow.row_step,
                 row.weight,
                 flow.max_x,
                 columns.last_pair(),
                 static_cast<ptrdiff_t>(columns.step()) * 8};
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

// The flow vector of every pixel of the run, scaled to the blur: SampleFlowDirect
// at (x * Ix, the row's fy) in every lane, the same operations in the same
// order. Lanes past `count` sample the flow's last column and are never used.
template <int kCount>
TAVRIN_LANE_INLINE void SampleRunVectors(const SpanContext& span, int first_x, int count,
                                         RunVectors* vectors) {
  typedef Lanes<kCount> L;
  typedef typename L::Floats Floats;
  typedef typename L::Words Words;
  const FlowRow& row = span.flow_row;
  for (int i = 0; i < count; i += kCount) {
    const Floats fx = __builtin_convertvector(L::Sequence(first_x + i), Floats) *
                      span.scales.flow_x_per_frame_x;
    const typename PathLanes<kCount>::Taps column =
        PathLanes<kCount>::TapsAt(fx, row.last_column, row.last_column_pair);
    const uint8_t* cells[kCount];
#pragma GCC unroll 8
    for (int lane = 0; lane < kCount; ++lane) {
      cells[lane] = row.top + static_cast<ptrdiff_t>(column.first[lane]) * 8;
    }
    Words corners[4][2];  // top left, top right, bottom left, bottom right; u and v
    L::GatherPixelPairs(cells, 0, &corners[0][0], &corners[0][1]);
    L::GatherPixelPairs(cells, row.right_bytes, &corners[1][0], &corners[1][1]);
    L::GatherPixelPairs(cells, row.bottom_bytes, &corners[2][0], &corners[2][1]);
    L::GatherPixelPairs(cells, row.bottom_bytes + row.right_bytes, &corners[3][0],
                        &corners[3][1]);
    Floats uv[2];
    for (int c = 0; c < 2; ++c) {
      const Floats tl = L::template Load<Floats>(&corners[0][c]);
      const Floats tr = L::template Load<Floats>(&corners[1][c]);
      const Floats bl = L::template Load<Floats>(&corners[2][c]);
      const Floats br = L::template Load<Floats>(&corners[3][c]);
      uv[c] = InterpolateBilinear(tl, tr, bl, br, column.weight, row.weight_y);
    }
    const Floats dx = uv[0] * span.scales.blur_x_per_flow_x;
    const Floats dy = uv[1] * span.scales.blur_y_per_flow_y;
    const Floats squares = dx * dx + dy * dy;
    std::memcpy(vectors->dx + i, &dx, sizeof dx);
    std::memcpy(vectors->dy + i, &dy, sizeof dy);
#pragma GCC unroll 8
    for (int lane = 0; lane < kCount; ++lane) vectors->length[i + lane] = std::sqrt(squares[lane]);
  }
}

// MakeBlurPath for every pixel of a run, a group of lanes at a time: each lane
// does the IEEE operations MakeBlurPath does, in its order, so the same bits; a
// pixel left unblurred keeps steps of 0, as MakeBlurPath's untouched path does.
// Lanes past `count` are planned and never used.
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
      BlurLaneGroup<true, typename PathLanes<kCount>::template Bilinear<kSingleColumn>>(span.view, group, lanes, out);
    } else {
      if (!L::Any(group.samples_per_half > kMaxIntegerSumHalfPath)) {
        BlurLaneGroup<false, typename PathLanes<kCount>::template Nearest<true>>(span.view, group, lanes, out);
      } else {
        BlurLaneGroup<false, typename PathLanes<kCount>::template Nearest<false>>(span.view, group, lanes, out);
      }
    }
  }
}

// The pixels first_x .. first_x + count - 1 (at most a run) of the span.
template <bool kHighQuality, bool kSingleColumn, int kCount>
TAVRIN_LANE_INLINE void BlurRunBody(const SpanContext& span, int first_x, int count,
                                    uint8_t* out) {
  RunVectors vectors;
  SampleRunVectors<kCount>(span, first_x, count, &vectors);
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
