// The runs of pixels that the fast blurs plan and walk together: the flow field
// along a frame row and the blur vectors of up to kPixelsPerRun pixels of it,
// sampled in lanes. Shared by the classic blur's fast path and the midpoint
// blur's, so that both read the flow as the reference paths do.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blur/interpolation.h"
#include "blur/motion_blur_math.h"
#include "blur/path_lanes.h"
#include "image/bilinear_edge.h"
#include "blur/motion_blur_driver.h"
#include "image/wide_vectors.h"
#include "image/zo_image.h"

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

inline FlowRow MakeFlowRow(const ZoImage& flow, float fy) {
  const BilinearTap row = BilinearAxis(flow.max_y).TapAt(fy);
  const BilinearAxis columns(flow.max_x);
  return FlowRow{flow.PixelAddress(0, row.first),
                 static_cast<ptrdiff_t>(row.step) * flow.row_step,
                 row.weight,
                 flow.max_x,
                 columns.last_pair(),
                 static_cast<ptrdiff_t>(columns.step()) * 8};
}

// The path parameters of a run of pixels are worked out before any path is
// walked: the pixels are independent, so their long chains (flow, square root,
// divisions) overlap instead of each waiting for the walk of the pixel before.
constexpr int kPixelsPerRun = 64;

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

// The job's neighbour frames as views (NeighbourFrames), for the midpoint blur.
struct NeighbourViews {
  SourceView previous;
  SourceView next;
  bool has_previous;
  bool has_next;
  float motion_per_blur;

  bool any() const { return has_previous || has_next; }
};

inline NeighbourViews MakeNeighbourViews(const MotionBlurJob& job) {
  NeighbourViews views{};
  views.has_previous = job.neighbours.previous != nullptr;
  views.has_next = job.neighbours.next != nullptr;
  if (views.has_previous) views.previous = MakeSourceView(*job.neighbours.previous);
  if (views.has_next) views.next = MakeSourceView(*job.neighbours.next);
  views.motion_per_blur = job.motion_per_blur;
  return views;
}

// Everything the runs of one span share.
struct SpanContext {
  SourceView view;
  FlowRow flow_row;
  MotionBlurScales scales;
  float start_y;
  NeighbourViews neighbours;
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


// MakeBlurPath's n in every lane, with its IEEE operations in its order, and
// whether the pixel is blurred at all: not for a vector MakeBlurPath refuses (n
// is then 2), nor at low quality for one shorter than a frame pixel.
template <int kCount>
struct LaneHalfPaths {
  typename Lanes<kCount>::Ints n;
  typename Lanes<kCount>::Ints valid;    // MakeBlurPath accepts the vector
  typename Lanes<kCount>::Ints blurred;  // and the pixel is blurred
};

template <bool kHighQuality, int kCount>
TAVRIN_LANE_INLINE LaneHalfPaths<kCount> HalfPathsOf(const typename Lanes<kCount>::Floats& length) {
  typedef typename Lanes<kCount>::Floats Floats;
  typedef typename Lanes<kCount>::Ints Ints;
  const Floats zero = {};
  const Ints two = Ints{} + 2;
  const Floats count_value = length * 0.5f + 1.0f;
  // False for NaN, as in MakeBlurPath; such lanes truncate 0, never out of range.
  const Ints valid = count_value <= kLargestSampleCountValue;
  const Ints truncated = __builtin_convertvector(valid ? count_value : zero, Ints);
  // Low quality: !MovesLessThanOnePixel(length).
  const Ints blurred = kHighQuality ? valid : (valid & ~(length < 1.0f));
  return LaneHalfPaths<kCount>{truncated < two ? two : truncated, valid, blurred};
}

// The skeleton of a fast span, written once for every fast blur: the span's
// source view and flow row, its pixels in runs of kPixelsPerRun, each run in the
// portable lanes or, where the processor has them, in the wide ones. `Runs` is a
// class template Runs<kHighQuality, kSingleColumn> with
//   template <int kCount> static bool Blur(const SpanContext&, int first_x,
//                                          int count, uint8_t* out);
// (TAVRIN_LANE_INLINE) that blurs a run and returns false, having written
// nothing, for a run the lanes cannot take; such a run, and every span of a frame
// too large for the lanes' offsets, takes `plain`, which gives the same bytes.
template <class Run>
bool BlurRunPortable(const SpanContext& span, int first_x, int count, uint8_t* out) {
  return Run::template Blur<kPortableLanes>(span, first_x, count, out);
}

// A run compiled again, everything it calls inlined, for wide vector units: the
// same float operations in the same order on every sample, in more lanes.
#if TAVRIN_HAS_WIDE_VECTORS
template <class Run>
TAVRIN_WIDE_TARGET bool BlurRunWide(const SpanContext& span, int first_x, int count,
                                    uint8_t* out) {
  return Run::template Blur<kWideLanes>(span, first_x, count, out);
}
#endif

template <class Run>
void BlurSpanInRuns(const MotionBlurJob& job, int y, int x_begin, int x_end, bool high_quality,
                    MotionBlurSpanFunction plain) {
  typedef bool (*RunBlurrer)(const SpanContext& span, int first_x, int count, uint8_t* out);
  RunBlurrer blur_run = BlurRunPortable<Run>;
#if TAVRIN_HAS_WIDE_VECTORS
  if (WideVectorsEnabled()) blur_run = BlurRunWide<Run>;
#endif
  const SpanContext span{
      MakeSourceView(*job.source),
      MakeFlowRow(*job.flow, static_cast<float>(y) * job.scales.flow_y_per_frame_y), job.scales,
      static_cast<float>(y) + (high_quality ? 0.0f : 0.5f), MakeNeighbourViews(job)};
  uint8_t* out = job.output->PixelAddress(0, y);
  for (int first_x = x_begin; first_x < x_end; first_x += kPixelsPerRun) {
    const int count = x_end - first_x < kPixelsPerRun ? x_end - first_x : kPixelsPerRun;
    if (!blur_run(span, first_x, count,
                  out + static_cast<ptrdiff_t>(first_x) * job.output->pixel_stride)) {
      plain(job, y, first_x, first_x + count);
    }
  }
}

template <template <bool, bool> class Runs>
void BlurSpanOfRuns(const MotionBlurJob& job, int y, int x_begin, int x_end,
                    MotionBlurSpanFunction plain) {
  const bool neighbours_fit =
      (job.neighbours.previous == nullptr || FitsLaneOffsets(*job.neighbours.previous)) &&
      (job.neighbours.next == nullptr || FitsLaneOffsets(*job.neighbours.next));
  if (!FitsLaneOffsets(*job.source) || !neighbours_fit) {
    // Frames of more than 2 GiB take the plain path, which gives the same bytes.
    plain(job, y, x_begin, x_end);
  } else if (!job.high_quality) {
    BlurSpanInRuns<Runs<false, false>>(job, y, x_begin, x_end, false, plain);
  } else if (job.source->max_x == 0) {
    BlurSpanInRuns<Runs<true, true>>(job, y, x_begin, x_end, true, plain);
  } else {
    BlurSpanInRuns<Runs<true, false>>(job, y, x_begin, x_end, true, plain);
  }
}
