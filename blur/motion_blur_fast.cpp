#include "blur/motion_blur_fast.h"

#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstring>

#include "blur/interpolation.h"
#include "blur/motion_blur_math.h"
#include "blur/motion_blur_reference.h"
#include "blur/path_lanes.h"
#include "blur/path_runs.h"
#include "image/bilinear_edge.h"
#include "image/wide_vectors.h"

namespace {

// The classic paths of a run, planned before any is walked (path_runs.h).
struct PathRun {
  float step_x[kPixelsPerRun];
  float step_y[kPixelsPerRun];
  int samples_per_half[kPixelsPerRun];  // 0: the pixel keeps its copied value
};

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
  for (int i = 0; i < count; i += kCount) {
    const Floats length = L::template Load<Floats>(vectors.length + i);
    const Floats dx = L::template Load<Floats>(vectors.dx + i);
    const Floats dy = L::template Load<Floats>(vectors.dy + i);
    const LaneHalfPaths<kCount> paths = HalfPathsOf<kHighQuality, kCount>(length);
    const Floats steps = __builtin_convertvector(paths.n - 1, Floats);
    const Floats step_x = dx * 0.5f / steps;
    const Floats step_y = dy * 0.5f / steps;
    const Floats kept_x = paths.valid ? step_x : zero;
    const Floats kept_y = paths.valid ? step_y : zero;
    const Ints samples = paths.blurred ? paths.n : none;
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
      BlurLaneGroup<true, typename PathLanes<kCount>::template Bilinear<kSingleColumn>>(
          span.view, group, lanes, out);
    } else {
      if (!L::Any(group.samples_per_half > kMaxIntegerSumHalfPath)) {
        BlurLaneGroup<false, typename PathLanes<kCount>::template Nearest<true>>(span.view, group,
                                                                                 lanes, out);
      } else {
        BlurLaneGroup<false, typename PathLanes<kCount>::template Nearest<false>>(span.view, group,
                                                                                  lanes, out);
      }
    }
  }
}

// The pixels first_x .. first_x + count - 1 (at most a run) of a span.
template <bool kHighQuality, bool kSingleColumn>
struct ClassicRuns {
  template <int kCount>
  static TAVRIN_LANE_INLINE bool Blur(const SpanContext& span, int first_x, int count,
                                      uint8_t* out) {
    RunVectors vectors;
    SampleRunVectors<kCount>(span, first_x, count, &vectors);
    PathRun run;
    PlanPaths<kHighQuality, kCount>(vectors, count, &run);
    WalkPaths<kHighQuality, kSingleColumn, kCount>(span, run, first_x, count, out);
    return true;
  }
};

}  // namespace

void BlurSpanFast(const MotionBlurJob& job, int y, int x_begin, int x_end) {
  BlurSpanOfRuns<ClassicRuns>(job, y, x_begin, x_end, BlurSpanReference);
}
