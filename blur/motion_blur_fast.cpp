#include "blur/motion_blur_fast.h"

#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstring>

#include "blur/flow_sampling.h"
#include "blur/motion_blur_math.h"
#include "blur/pixel_vectors.h"
#include "image/bilinear_edge.h"
#include "image/wide_vectors.h"

namespace {

// The source frame as the sample loops address it.
struct SourceView {
  const uint8_t* origin;  // pixel (0, 0), the top-left one, whatever the memory order
  ptrdiff_t row_step;     // bytes from logical row y to y + 1
  float width;
  float height;
  BilinearAxis columns;   // the edge rule of image/bilinear_edge.h, per axis
  BilinearAxis rows;
  ptrdiff_t below_bytes;  // to the neighbour below; 0 in a one-row frame
};

SourceView MakeSourceView(const ZoImage& source) {
  const BilinearAxis columns(source.max_x);
  const BilinearAxis rows(source.max_y);
  return SourceView{source.PixelAddress(0, 0),
                    source.row_step,
                    static_cast<float>(source.width),
                    static_cast<float>(source.height),
                    columns,
                    rows,
                    static_cast<ptrdiff_t>(rows.step()) * source.row_step};
}

inline const uint8_t* SourcePixel(const SourceView& view, int x, int y) {
  return view.origin + static_cast<ptrdiff_t>(y) * view.row_step + static_cast<ptrdiff_t>(x) * 4;
}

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

// Samplers: each adds the source value at a sample point inside the frame to
// its totals and hands them over as the floats the reference path sums.

// Bilinear samples as SampleBilinear4UChar computes them. In a frame of one
// column the right neighbour is the pixel itself; otherwise it is read with the
// pixel as one 8-byte pair.
template <bool kSingleColumn>
struct BilinearSampler {
  float count = 0.0f;
  Float4 totals = {0.0f, 0.0f, 0.0f, 0.0f};

  void Add(const SourceView& view, float px, float py) {
    const BilinearTap column = view.columns.TapAt(px);
    const BilinearTap row = view.rows.TapAt(py);
    const float wx = column.weight;
    const float wy = row.weight;
    const uint8_t* p = SourcePixel(view, column.first, row.first);
    Float4 p_value, right_value, below_value, lower_right_value;
    if (kSingleColumn) {
      p_value = right_value = LoadPixel(p);
      below_value = lower_right_value = LoadPixel(p + view.below_bytes);
    } else {
      LoadPixelPair(p, &p_value, &right_value);
      LoadPixelPair(p + view.below_bytes, &below_value, &lower_right_value);
    }
    const Float4 top = p_value + wx * (right_value - p_value);
    const Float4 bottom = below_value + wx * (lower_right_value - below_value);
    count += 1.0f;
    totals += top + wy * (bottom - top);
  }

  void Finish(float* count_out, float totals_out[4]) const {
    *count_out = count;
    for (int k = 0; k < 4; ++k) totals_out[k] = totals[k];
  }
};

// Nearest samples summed in floats, as the reference path does.
struct NearestFloatSampler {
  float count = 0.0f;
  Float4 totals = {0.0f, 0.0f, 0.0f, 0.0f};

  void Add(const SourceView& view, float px, float py) {
    count += 1.0f;
    totals += LoadPixel(SourcePixel(view, static_cast<int>(px), static_cast<int>(py)));
  }

  void Finish(float* count_out, float totals_out[4]) const {
    *count_out = count;
    for (int k = 0; k < 4; ++k) totals_out[k] = totals[k];
  }
};

// Nearest samples summed as integers. While every partial sum stays below 2^24
// a float sum of byte values is exact, so the integer sum converted at the end
// is the same float; kMaxExactIntegerSamples samples of 255 stay below it.
constexpr int kMaxExactIntegerSamples = 65793;  // 255 * 65793 < 2^24

struct NearestIntegerSampler {
  int32_t count = 0;
  Int4 totals = {0, 0, 0, 0};

  void Add(const SourceView& view, float px, float py) {
    count += 1;
    totals += LoadPixelWords(SourcePixel(view, static_cast<int>(px), static_cast<int>(py)));
  }

  void Finish(float* count_out, float totals_out[4]) const {
    *count_out = static_cast<float>(count);
    for (int k = 0; k < 4; ++k) totals_out[k] = static_cast<float>(totals[k]);
  }
};

// Takes `count` sample points from (px, py) on, each one (step_x, step_y) after
// the one before, and stops at the first one outside the frame: every later one
// is outside too. A half path starts at or next to its pixel, inside the frame,
// and each coordinate moves one way only (adding a fixed step to a float never
// moves it back), so a coordinate that has crossed an edge never crosses back.
template <bool kHighQuality, class Sampler>
inline void WalkHalfPath(const SourceView& view, float px, float py, float step_x, float step_y,
                         int count, Sampler* sampler) {
  for (int k = 0; k < count; ++k) {
    if (!IsInsideFrame<kHighQuality>(view, px, py)) return;
    sampler->Add(view, px, py);
    px += step_x;
    py += step_y;
  }
}

// Both halves of the path from (start_x, start_y), then the averaged pixel.
template <bool kHighQuality, class Sampler>
inline void BlurAlongPath(const SourceView& view, float start_x, float start_y,
                          const BlurPath& path, uint8_t* out) {
  Sampler sampler;
  WalkHalfPath<kHighQuality>(view, start_x, start_y, path.step_x, path.step_y,
                             path.samples_per_half, &sampler);
  WalkHalfPath<kHighQuality>(view, start_x - path.step_x, start_y - path.step_y, -path.step_x,
                             -path.step_y, path.samples_per_half - 1, &sampler);
  float count;
  float totals[4];
  sampler.Finish(&count, totals);
  StoreAveragedPixel(count, totals, out);
}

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

// Eight lanes of the plan; GCC and Clang vector extensions, lowered to whatever
// vector unit the copy is compiled for.
typedef float PlanFloats __attribute__((vector_size(32)));
typedef int32_t PlanInts __attribute__((vector_size(32)));
constexpr int kPlanLanes = 8;
static_assert(kPixelsPerRun % kPlanLanes == 0, "a run is whole groups of lanes");

// MakeBlurPath for every pixel of a run, eight at a time: each lane does the
// IEEE operations MakeBlurPath does, in its order, so the same bits; a pixel
// left unblurred keeps steps of 0, as MakeBlurPath's untouched path does. Lanes
// past `count` (zero vectors) are planned and never used. Compiled twice:
// portable, and for wide vector units.
template <bool kHighQuality>
__attribute__((always_inline)) inline void PlanPathsBody(const RunVectors& vectors, int count,
                                                         PathRun* run) {
  const PlanFloats zero = {};
  const PlanInts none = {};
  const PlanInts two = none + 2;
  for (int i = 0; i < count; i += kPlanLanes) {
    PlanFloats length, dx, dy;
    std::memcpy(&length, vectors.length + i, sizeof length);
    std::memcpy(&dx, vectors.dx + i, sizeof dx);
    std::memcpy(&dy, vectors.dy + i, sizeof dy);
    const PlanFloats count_value = length * 0.5f + 1.0f;
    // False for NaN, as in MakeBlurPath; such lanes truncate 0, never out of range.
    const PlanInts valid = count_value <= kLargestSampleCountValue;
    const PlanFloats in_range = valid ? count_value : zero;
    const PlanInts truncated = __builtin_convertvector(in_range, PlanInts);
    const PlanInts n = truncated < two ? two : truncated;
    const PlanFloats steps = __builtin_convertvector(n - 1, PlanFloats);
    const PlanFloats step_x = dx * 0.5f / steps;
    const PlanFloats step_y = dy * 0.5f / steps;
    // Low quality: !MovesLessThanOnePixel(length).
    const PlanInts blurred = kHighQuality ? valid : (valid & ~(length < 1.0f));
    const PlanFloats kept_x = valid ? step_x : zero;
    const PlanFloats kept_y = valid ? step_y : zero;
    const PlanInts samples = blurred ? n : none;
    std::memcpy(run->step_x + i, &kept_x, sizeof kept_x);
    std::memcpy(run->step_y + i, &kept_y, sizeof kept_y);
    std::memcpy(run->samples_per_half + i, &samples, sizeof samples);
  }
}

template <bool kHighQuality>
void PlanPaths(const RunVectors& vectors, int count, PathRun* run) {
  PlanPathsBody<kHighQuality>(vectors, count, run);
}

#if TAVRIN_HAS_WIDE_VECTORS
template <bool kHighQuality>
TAVRIN_WIDE_TARGET void PlanPathsWide(const RunVectors& vectors, int count, PathRun* run) {
  PlanPathsBody<kHighQuality>(vectors, count, run);
}
#endif

typedef void (*PathPlanner)(const RunVectors& vectors, int count, PathRun* run);

template <bool kHighQuality>
PathPlanner ChosenPathPlanner() {
#if TAVRIN_HAS_WIDE_VECTORS
  if (WideVectorsEnabled()) return PlanPathsWide<kHighQuality>;
#endif
  return PlanPaths<kHighQuality>;
}

// The flow vector of every pixel of the run, scaled to the blur, then the paths.
void PlanPathRun(const FlowRow& flow_row, const MotionBlurScales& scales, int first_x, int count,
                 PathPlanner plan_paths, PathRun* run) {
  RunVectors vectors;
  for (int i = 0; i < count; ++i) {
    float uv[2];
    SampleFlowRow(flow_row, static_cast<float>(first_x + i) * scales.flow_x_per_frame_x, uv);
    const float dx = uv[0] * scales.blur_x_per_flow_x;
    const float dy = uv[1] * scales.blur_y_per_flow_y;
    vectors.dx[i] = dx;
    vectors.dy[i] = dy;
    vectors.length[i] = std::sqrt(dx * dx + dy * dy);
  }
  for (int i = count; i % kPlanLanes != 0; ++i) vectors.dx[i] = vectors.dy[i] = vectors.length[i] = 0.0f;
  plan_paths(vectors, count, run);
}

template <bool kHighQuality, bool kSingleColumn>
void BlurPathRun(const SourceView& view, const PathRun& run, int first_x, int count, float start_y,
                 uint8_t* out) {
  const float start_offset = kHighQuality ? 0.0f : 0.5f;
  for (int i = 0; i < count; ++i, out += 4) {
    const int n = run.samples_per_half[i];
    if (n == 0) continue;
    BlurPath path;
    path.samples_per_half = n;
    path.step_x = run.step_x[i];
    path.step_y = run.step_y[i];
    const float start_x = static_cast<float>(first_x + i) + start_offset;
    if (kHighQuality) {
      BlurAlongPath<true, BilinearSampler<kSingleColumn>>(view, start_x, start_y, path, out);
    } else if (n <= (kMaxExactIntegerSamples + 1) / 2) {
      BlurAlongPath<false, NearestIntegerSampler>(view, start_x, start_y, path, out);
    } else {
      BlurAlongPath<false, NearestFloatSampler>(view, start_x, start_y, path, out);
    }
  }
}

// The walks of a run compiled again, everything they call inlined, for wide
// vector units: the same float operations in the same order on every sample.
#if TAVRIN_HAS_WIDE_VECTORS
template <bool kHighQuality, bool kSingleColumn>
TAVRIN_WIDE_TARGET __attribute__((flatten)) void BlurPathRunWide(const SourceView& view,
                                                                 const PathRun& run, int first_x,
                                                                 int count, float start_y,
                                                                 uint8_t* out) {
  BlurPathRun<kHighQuality, kSingleColumn>(view, run, first_x, count, start_y, out);
}
#endif

typedef void (*RunBlurrer)(const SourceView& view, const PathRun& run, int first_x, int count,
                           float start_y, uint8_t* out);

template <bool kHighQuality, bool kSingleColumn>
RunBlurrer ChosenRunBlurrer() {
#if TAVRIN_HAS_WIDE_VECTORS
  if (WideVectorsEnabled()) return BlurPathRunWide<kHighQuality, kSingleColumn>;
#endif
  return BlurPathRun<kHighQuality, kSingleColumn>;
}

template <bool kHighQuality, bool kSingleColumn>
void BlurRowOfQuality(const MotionBlurJob& job, int y) {
  const SourceView view = MakeSourceView(*job.source);
  const FlowRow flow_row =
      MakeFlowRow(*job.flow, static_cast<float>(y) * job.scales.flow_y_per_frame_y);
  uint8_t* out = job.output->PixelAddress(0, y);
  const int width = job.source->width;
  const float start_y = static_cast<float>(y) + (kHighQuality ? 0.0f : 0.5f);
  const PathPlanner plan_paths = ChosenPathPlanner<kHighQuality>();
  const RunBlurrer blur_run = ChosenRunBlurrer<kHighQuality, kSingleColumn>();
  PathRun run;
  for (int first_x = 0; first_x < width; first_x += kPixelsPerRun) {
    const int count = width - first_x < kPixelsPerRun ? width - first_x : kPixelsPerRun;
    PlanPathRun(flow_row, job.scales, first_x, count, plan_paths, &run);
    blur_run(view, run, first_x, count, start_y, out + static_cast<ptrdiff_t>(first_x) * 4);
  }
}

}  // namespace

void BlurRowFast(const MotionBlurJob& job, int y) {
  if (!job.high_quality) {
    BlurRowOfQuality<false, false>(job, y);
  } else if (job.source->max_x == 0) {
    BlurRowOfQuality<true, true>(job, y);
  } else {
    BlurRowOfQuality<true, false>(job, y);
  }
}
