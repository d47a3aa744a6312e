/*
 * Supplies the 8-bit parts of the shared lane code. BlurSpanMidpointFast gives BlurSpanOfRuns a
 * run type that plans a run's paths, then walks its pixels in groups, calling BlurGroup to choose
 * a sampler and StoreLanes to write the means.
 */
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

// The 8-bit midpoint blur's groups: bilinear samples at high quality, the
// truncated pixel at low (exact integer sums while every lane's count allows).
struct EightBitMidpoints {
  // WalkMidpointGroups steps its output by this times kCount, even past groups it skips, so it
  // must match the stored pixel size.
  static constexpr int kPixelBytes = 4;

  template <int kCount>
  static TAVRIN_LANE_INLINE void StoreLanes(const typename Lanes<kCount>::Floats& count,
                                            const typename Lanes<kCount>::Floats* totals,
                                            const typename Lanes<kCount>::Ints& sampled, int lanes,
                                            uint8_t* out) {
    StoreAveragedLanes<kCount>(count, totals, sampled, lanes, out);
  }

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
    typedef EightBitMidpoints K;
    if constexpr (kHighQuality) {
      BlurMidpointGroupOf<K, true, typename P::template Bilinear<kSingleColumn>, kCount>(
          view, neighbours, centre_x, centre_y, run, first, lanes, samples, out);
    } else if (!L::Any(samples > kMaxExactIntegerSamples)) {
      // The sampler is chosen once per group: a single lane above the limit moves all of them to
      // Nearest<false>, while lanes with 0 samples have no say.
      BlurMidpointGroupOf<K, false, typename P::template Nearest<true>, kCount>(
          view, neighbours, centre_x, centre_y, run, first, lanes, samples, out);
    } else {
      BlurMidpointGroupOf<K, false, typename P::template Nearest<false>, kCount>(
          view, neighbours, centre_x, centre_y, run, first, lanes, samples, out);
    }
  }
};

}  // namespace

void BlurSpanMidpointFast(const MotionBlurJob& job, int y, int x_begin, int x_end) {
  // The plain span covers runs whose plan fails, which happens before anything is written. A half
  // path of 2^30 still fits, giving 2^31 - 1 samples, the largest 32-bit int; one more would
  // overflow.
  BlurSpanOfRuns<MidpointRunsOf<EightBitMidpoints>::Runs>(job, y, x_begin, x_end,
                                                          BlurSpanMidpointReference);
}
