// The fast spans of the deep midpoint blur: the 8-bit fast path's runs and lane
// walks (blur/path_runs.h, blur/midpoint_lanes.h) with the deep samplers of
// blur/deep_path_lanes.h. Bit for bit the same as BlurSpanMidpointDeepReference.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "blur/deep_path_lanes.h"
#include "blur/midpoint_blur_deep.h"
#include "blur/midpoint_lanes.h"
#include "blur/path_runs.h"

namespace {

// The deep midpoint blur's groups: bilinear samples at high quality, the
// truncated pixel at low, every value added as it is.
struct DeepMidpoints {
  static constexpr int kPixelBytes = kDeepPixelBytes;

  template <int kCount>
  static TAVRIN_LANE_INLINE void StoreLanes(const typename Lanes<kCount>::Floats& count,
                                            const typename Lanes<kCount>::Floats* totals,
                                            const typename Lanes<kCount>::Ints& sampled, int lanes,
                                            uint8_t* out) {
    StoreDeepMeanLanes<kCount>(count, totals, sampled, lanes, out);
  }

  template <bool kHighQuality, bool kSingleColumn, int kCount>
  static TAVRIN_LANE_INLINE void BlurGroup(const SourceView& view,
                                           const NeighbourViews& neighbours,
                                           const typename Lanes<kCount>::Floats& centre_x,
                                           const typename Lanes<kCount>::Floats& centre_y,
                                           const MidpointRun& run, int first, int lanes,
                                           const typename Lanes<kCount>::Ints& samples,
                                           uint8_t* out) {
    typedef DeepPathLanes<kCount> D;
    typedef typename std::conditional<kHighQuality, typename D::template Bilinear<kSingleColumn>,
                                      typename D::Nearest>::type Sampler;
    BlurMidpointGroupOf<DeepMidpoints, kHighQuality, Sampler, kCount>(
        view, neighbours, centre_x, centre_y, run, first, lanes, samples, out);
  }
};

}  // namespace

void BlurSpanMidpointDeepFast(const MotionBlurJob& job, int y, int x_begin, int x_end) {
  BlurSpanOfRuns<MidpointRunsOf<DeepMidpoints>::Runs>(job, y, x_begin, x_end,
                                                      BlurSpanMidpointDeepReference);
}
