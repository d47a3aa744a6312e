#include "blur/midpoint_blur_fast.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blur/midpoint_blur.h"
#include "blur/motion_blur_math.h"
#include "blur/path_lanes.h"
#include "blur/path_runs.h"
#include "image/wide_vectors.h"

namespace {

// The midpoint paths of a run: MidpointStepsOf and MidpointSampleCount of every
// pixel.
struct MidpointRun {
  float step_x[kPixelsPerRun];
  float step_y[kPixelsPerRun];
  float half_count[kPixelsPerRun];
  int samples[kPixelsPerRun];  // 0: the pixel keeps its copied value
};

// The longest half path whose 2n - 1 samples fit the lanes' 32-bit counts; a
// run with a longer one takes the plain path.
constexpr int kLongestLaneHalfPath = 1 << 30;

// MakeBlurPath's n, MidpointSampleCount and MidpointStepsOf for every pixel of a
// run, a group of lanes at a time, each lane with the IEEE operations of the
// plain path in its order. Returns false when a path is too long for the lanes.
template <bool kHighQuality, int kCount>
TAVRIN_LANE_INLINE bool PlanMidpoints(const RunVectors& vectors, int count, MidpointRun* run) {
  typedef Lanes<kCount> L;
  typedef typename L::Floats Floats;
  typedef typename L::Ints Ints;
  const Floats zero = {};
  const Ints none = {};
  const Ints two = none + 2;
  bool fits = true;
  for (int i = 0; i < count; i += kCount) {
    const Floats length = L::template Load<Floats>(vectors.length + i);
    const Floats dx = L::template Load<Floats>(vectors.dx + i);
    const Floats dy = L::template Load<Floats>(vectors.dy + i);
    const Floats count_value = length * 0.5f + 1.0f;
    // False for NaN, as in MakeBlurPath; such lanes truncate 0, never out of range.
    const Ints valid = count_value <= kLargestSampleCountValue;
    const Ints truncated = __builtin_convertvector(valid ? count_value : zero, Ints);
    const Ints n = truncated < two ? two : truncated;
    const Ints too_long = valid & (n > kLongestLaneHalfPath);
    fits = fits && !L::Any(too_long);
    const Ints samples = (valid & ~too_long) ? n + n - 1 : two - 1;
    const Floats parts = __builtin_convertvector(samples, Floats);
    const Floats step_x = dx / parts;
    const Floats step_y = dy / parts;
    const Floats half = parts * 0.5f;
    // Low quality: !MovesLessThanOnePixel(length).
    const Ints blurred = kHighQuality ? valid : (valid & ~(length < 1.0f));
    const Ints kept = blurred ? samples : none;
    std::memcpy(run->step_x + i, &step_x, sizeof step_x);
    std::memcpy(run->step_y + i, &step_y, sizeof step_y);
    std::memcpy(run->half_count + i, &half, sizeof half);
    std::memcpy(run->samples + i, &kept, sizeof kept);
  }
  return fits;
}

// Every lane's samples at (index + 1/2 - count/2) steps from its pixel, in the
// order of the index; a sample outside the frame, or past a lane's count, adds
// nothing. Then the averaged pixels of the first `lanes` lanes with a path.
template <bool kHighQuality, class Sampler, int kCount>
TAVRIN_LANE_INLINE void BlurMidpointGroup(const SourceView& view,
                                          const typename Lanes<kCount>::Floats& centre_x,
                                          const typename Lanes<kCount>::Floats& centre_y,
                                          const MidpointRun& run, int first, int lanes,
                                          const typename Lanes<kCount>::Ints& samples,
                                          uint8_t* out) {
  typedef Lanes<kCount> L;
  typedef typename L::Floats Floats;
  typedef typename L::Ints Ints;
  typedef PathLanes<kCount> P;
  const Floats step_x = L::template Load<Floats>(run.step_x + first);
  const Floats step_y = L::template Load<Floats>(run.step_y + first);
  const Floats half = L::template Load<Floats>(run.half_count + first);
  Sampler sums;
  for (int index = 0;; ++index) {
    const Ints active = samples > index;
    if (!L::Any(active)) break;
    const Floats offset = (static_cast<float>(index) + 0.5f) - half;
    const Floats px = centre_x + offset * step_x;
    const Floats py = centre_y + offset * step_y;
    const Ints live = active & P::template InsideFrame<kHighQuality>(view, px, py);
    if (L::Any(live)) sums.Add(view, px, py, live);
  }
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

// The pixels first_x .. first_x + count - 1 (at most a run) of the span; false,
// with nothing written, when a path is too long for the lanes.
template <bool kHighQuality, bool kSingleColumn, int kCount>
TAVRIN_LANE_INLINE bool BlurRunBody(const SpanContext& span, int first_x, int count,
                                    uint8_t* out) {
  RunVectors vectors;
  SampleRunVectors<kCount>(span, first_x, count, &vectors);
  MidpointRun run;
  if (!PlanMidpoints<kHighQuality, kCount>(vectors, count, &run)) return false;
  WalkMidpoints<kHighQuality, kSingleColumn, kCount>(span, run, first_x, count, out);
  return true;
}

template <bool kHighQuality, bool kSingleColumn>
bool BlurRun(const SpanContext& span, int first_x, int count, uint8_t* out) {
  return BlurRunBody<kHighQuality, kSingleColumn, kPortableLanes>(span, first_x, count, out);
}

// A run compiled again, everything it calls inlined, for wide vector units: the
// same float operations in the same order on every sample, in more lanes.
#if TAVRIN_HAS_WIDE_VECTORS
template <bool kHighQuality, bool kSingleColumn>
TAVRIN_WIDE_TARGET bool BlurRunWide(const SpanContext& span, int first_x, int count,
                                    uint8_t* out) {
  return BlurRunBody<kHighQuality, kSingleColumn, kWideLanes>(span, first_x, count, out);
}
#endif

typedef bool (*RunBlurrer)(const SpanContext& span, int first_x, int count, uint8_t* out);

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
    if (!blur_run(span, first_x, count, out + static_cast<ptrdiff_t>(first_x) * 4)) {
      BlurSpanMidpointReference(job, y, first_x, first_x + count);
    }
  }
}

}  // namespace

void BlurSpanMidpointFast(const MotionBlurJob& job, int y, int x_begin, int x_end) {
  if (!FitsLaneOffsets(*job.source)) {
    // Frames of more than 2 GiB take the plain path, which gives the same bytes.
    BlurSpanMidpointReference(job, y, x_begin, x_end);
  } else if (!job.high_quality) {
    BlurSpanOfQuality<false, false>(job, y, x_begin, x_end);
  } else if (job.source->max_x == 0) {
    BlurSpanOfQuality<true, true>(job, y, x_begin, x_end);
  } else {
    BlurSpanOfQuality<true, false>(job, y, x_begin, x_end);
  }
}
