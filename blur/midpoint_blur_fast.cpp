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
TAVRIN_LANE_INLINE void BlurMidpointGroup(const SourceView& view, const NeighbourViews& neighbours,
                                          const typename Lanes<kCount>::Floats& centre_x,
                                          const typename Lanes<kCount>::Floats& centre_y,
                                          const MidpointRun& run, int first, int lanes,
                                          const typename Lanes<kCount>::Ints& samples,
                                          uint8_t* out) {
  typedef typename Lanes<kCount>::Floats Floats;
  Sampler sums;
  SumMidpointGroup<kHighQuality, Sampler, kCount>(view, neighbours, centre_x, centre_y, run, first,
                                                  samples, &sums);
  Floats count;
  Floats totals[4];
  sums.Finish(&count, totals);
  StoreAveragedLanes<kCount>(count, totals, samples != 0, lanes, out);
}

// The 8-bit midpoint blur's groups: bilinear samples at high quality, the
// truncated pixel at low (exact integer sums while every lane's count allows).
struct EightBitMidpoints {
  static constexpr int kPixelBytes = 4;

  template <bool kHighQuality, bool kSingleColumn, int kCount>
  static TAVRIN_LANE_INLINE void BlurGroup(const SourceView& view,
                                           const NeighbourViews& neighbours,
                                           const typename Lanes<kCount>::Floats& centre_x,
                                           const typename Lanes<kCount>::Floats& centre_y,
                                           const MidpointRun& run, int first, int lanes,
                                           const typename Lanes<kCount>::Ints& samples,
                                           uint8_t* out) {
    typedef Lanes<kCount> L;
    typedef PathLanes<kCount> P;
    if constexpr (kHighQuality) {
      BlurMidpointGroup<true, typename P::template Bilinear<kSingleColumn>, kCount>(
          view, neighbours, centre_x, centre_y, run, first, lanes, samples, out);
    } else if (!L::Any(samples > kMaxExactIntegerSamples)) {
      BlurMidpointGroup<false, typename P::template Nearest<true>, kCount>(
          view, neighbours, centre_x, centre_y, run, first, lanes, samples, out);
    } else {
      BlurMidpointGroup<false, typename P::template Nearest<false>, kCount>(
          view, neighbours, centre_x, centre_y, run, first, lanes, samples, out);
    }
  }
};

}  // namespace

void BlurSpanMidpointFast(const MotionBlurJob& job, int y, int x_begin, int x_end) {
  BlurSpanOfRuns<MidpointRunsOf<EightBitMidpoints>::Runs>(job, y, x_begin, x_end, BlurSpanMidpointReference);
}
