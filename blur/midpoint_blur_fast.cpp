#include "blur/midpoint_blur_fast.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blur/midpoint_blur.h"
#include "blur/motion_blur_math.h"
#include "blur/midpoint_lanes.h"
#include "blur/path_lanes.h"
#include "blur/path_runs.h"

namespace {

// The averaged pixels of the first `lanes` lanes with a path, from their
// midpoint samples (SumMidpointGroup).
template <bool kHighQuality, class Sampler, int kCount>
TAVRIN_LANE_INLINE void BlurMidpointGroup(const SourceView& view,
                                          const typename Lanes<kCount>::Floats& centre_x,
                                          const typename Lanes<kCount>::Floats& centre_y,
                                          const MidpointRun& run, int first, int lanes,
                                          const typename Lanes<kCount>::Ints& samples,
                                          uint8_t* out) {
  typedef typename Lanes<kCount>::Floats Floats;
  Sampler sums;
  SumMidpointGroup<kHighQuality, Sampler, kCount>(view, centre_x, centre_y, run, first, samples,
                                                  &sums);
  Floats count;
  Floats totals[4];
  sums.Finish(&count, totals);
  StoreAveragedLanes<kCount>(count, totals, samples != 0, lanes, out);
}

template <bool kHighQuality, bool kSingleColumn, int kCount>
TAVRIN_LANE_INLINE void WalkMidpoints(const SpanContext& span, const MidpointRun& run,
                                      int first_x, int count, uint8_t* out) {
  typedef Lanes<kCount> L;
  typedef typename L::Floats Floats;
  typedef typename L::Ints Ints;
  typedef PathLanes<kCount> P;
  const float centre_offset = kHighQuality ? 0.0f : 0.5f;
  const Ints none = {};
  for (int i = 0; i < count; i += kCount, out += 4 * kCount) {
    const int lanes = count - i < kCount ? count - i : kCount;
    const Ints planned = L::template Load<Ints>(run.samples + i);
    const Ints samples = L::Sequence(0) < lanes ? planned : none;  // none past the run
    if (!L::Any(samples != 0)) continue;
    const Floats centre_x =
        __builtin_convertvector(L::Sequence(first_x + i), Floats) + centre_offset;
    const Floats centre_y = Floats{} + span.start_y;
    if constexpr (kHighQuality) {
      BlurMidpointGroup<true, typename P::template Bilinear<kSingleColumn>, kCount>(
          span.view, centre_x, centre_y, run, i, lanes, samples, out);
    } else if (!L::Any(samples > kMaxExactIntegerSamples)) {
      BlurMidpointGroup<false, typename P::template Nearest<true>, kCount>(
          span.view, centre_x, centre_y, run, i, lanes, samples, out);
    } else {
      BlurMidpointGroup<false, typename P::template Nearest<false>, kCount>(
          span.view, centre_x, centre_y, run, i, lanes, samples, out);
    }
  }
}

// The pixels first_x .. first_x + count - 1 (at most a run) of a span; false,
// with nothing written, when a path is too long for the lanes.
template <bool kHighQuality, bool kSingleColumn>
struct MidpointRuns {
  template <int kCount>
  static TAVRIN_LANE_INLINE bool Blur(const SpanContext& span, int first_x, int count,
                                      uint8_t* out) {
    RunVectors vectors;
    SampleRunVectors<kCount>(span, first_x, count, &vectors);
    MidpointRun run;
    if (!PlanMidpoints<kHighQuality, kCount>(vectors, count, &run)) return false;
    WalkMidpoints<kHighQuality, kSingleColumn, kCount>(span, run, first_x, count, out);
    return true;
  }
};

}  // namespace

void BlurSpanMidpointFast(const MotionBlurJob& job, int y, int x_begin, int x_end) {
  BlurSpanOfRuns<MidpointRuns>(job, y, x_begin, x_end, BlurSpanMidpointReference);
}
