#include "image/gaussian_edges.h"

#include "image/quiet_vector_abi_warning.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/wide_vectors.h"

namespace {

constexpr int kLanes = GaussianEdges::kLanes;
// Elements of one position accumulated at a time on wide lines.
constexpr int kElementBlock = 512;

using Segment = GaussianEdges::Segment;

// One float or int a lane (GCC and Clang vector extensions): each lane does the
// IEEE operation scalar code would. Used only inside always-inlined helpers.
typedef float EdgeFloats __attribute__((vector_size(4 * kLanes)));
typedef int32_t EdgeInts __attribute__((vector_size(4 * kLanes)));

// Taps position p of the segment uses, and the line position of its n-th tap.
int TapsAt(const Segment& segment, int p, int r, int length) {
  return segment.from_end ? length - std::max(p - r, 0) : std::min(p + r, length - 1) + 1;
}

int TapPosition(const Segment& segment, int n, int length) {
  return segment.from_end ? length - 1 - n : n;
}

// What the smoothing of one line needs, gathered for the compiled copies.
struct EdgeJob {
  const float* kernel;
  const float* reversed;  // GaussianEdges::reversed_, past its leading pad
  int r;
  int length;
  const float* line;
  int channels;
  float offset;
  EdgeSink sink;
  void* context;
};

// Lanes hold positions p0 .. p0 + kLanes - 1 of a line of kChannels elements a
// position; `count` of them are the segment's. At tap n, lane i's weight is
// kernel[j - p + r] = reversed[r - n + p] (start) or reversed[r - L + 1 + n + p]
// (end), so the lanes' weights lie side by side; a lane past its taps keeps its
// sum.
template <int kChannels>
__attribute__((always_inline)) inline void SmoothPositionGroup(const EdgeJob& job,
                                                               const Segment& segment,
                                                               const double* sums, int p0,
                                                               int count) {
  int32_t tap_counts[kLanes];
  int most = 0;
  for (int lane = 0; lane < kLanes; ++lane) {
    tap_counts[lane] = lane < count ? TapsAt(segment, p0 + lane, job.r, job.length) : 0;
    most = std::max(most, static_cast<int>(tap_counts[lane]));
  }
  EdgeInts taps;
  std::memcpy(&taps, tap_counts, sizeof taps);
  EdgeFloats acc[kChannels] = {};
  for (int n = 0; n < most; ++n) {
    const int base = segment.from_end ? job.r - job.length + 1 + n + p0 : job.r - n + p0;
    EdgeFloats weights;
    std::memcpy(&weights, job.reversed + base, sizeof weights);
    const EdgeInts live = (EdgeInts{} + n) < taps;
    const float* source =
        job.line + static_cast<ptrdiff_t>(TapPosition(segment, n, job.length)) * kChannels;
    for (int c = 0; c < kChannels; ++c) {
      const EdgeFloats summed = acc[c] + weights * source[c];
      acc[c] = live ? summed : acc[c];
    }
  }
  for (int lane = 0; lane < count; ++lane) {
    float values[kChannels];
    const double sum = sums[p0 - segment.first + lane];
    for (int c = 0; c < kChannels; ++c)
      values[c] = static_cast<float>(acc[c][lane] / sum) + job.offset;
    job.sink(job.context, p0 + lane, 0, kChannels, values);
  }
}

template <int kChannels>
__attribute__((always_inline)) inline void SmoothSegmentInGroups(const EdgeJob& job,
                                                                 const Segment& segment,
                                                                 const double* sums) {
  for (int p0 = segment.first; p0 < segment.first + segment.count; p0 += kLanes) {
    const int count = std::min(kLanes, segment.first + segment.count - p0);
    SmoothPositionGroup<kChannels>(job, segment, sums, p0, count);
  }
}

// One position of a wide line, its elements in lanes, taps outside.
__attribute__((always_inline)) inline void SmoothPositionElements(const EdgeJob& job,
                                                                  const Segment& segment,
                                                                  double sum, int p) {
  const int taps = TapsAt(segment, p, job.r, job.length);
  float acc[kElementBlock];
  for (int first = 0; first < job.channels; first += kElementBlock) {
    const int count = std::min(kElementBlock, job.channels - first);
    for (int i = 0; i < count; ++i) acc[i] = 0.0f;
    for (int n = 0; n < taps; ++n) {
      const int j = TapPosition(segment, n, job.length);
      const float w = job.kernel[j - p + job.r];
      const float* source = job.line + static_cast<ptrdiff_t>(j) * job.channels + first;
      for (int i = 0; i < count; ++i) acc[i] = acc[i] + w * source[i];
    }
    for (int i = 0; i < count; ++i) acc[i] = static_cast<float>(acc[i] / sum) + job.offset;
    job.sink(job.context, p, first, count, acc);
  }
}

__attribute__((always_inline)) inline void SmoothSegmentBody(const EdgeJob& job,
                                                             const Segment& segment,
                                                             const double* sums) {
  switch (job.channels) {
    case 1: return SmoothSegmentInGroups<1>(job, segment, sums);
    case 2: return SmoothSegmentInGroups<2>(job, segment, sums);
    case 3: return SmoothSegmentInGroups<3>(job, segment, sums);
    case 4: return SmoothSegmentInGroups<4>(job, segment, sums);
    default:
      for (int i = 0; i < segment.count; ++i)
        SmoothPositionElements(job, segment, sums[i], segment.first + i);
  }
}

// Compiled twice: portable, and for wide vector units.
void SmoothSegment(const EdgeJob& job, const Segment& segment, const double* sums) {
  SmoothSegmentBody(job, segment, sums);
}

#if TAVRIN_HAS_WIDE_VECTORS
TAVRIN_WIDE_TARGET void SmoothSegmentWide(const EdgeJob& job, const Segment& segment,
                                          const double* sums) {
  SmoothSegmentBody(job, segment, sums);
}
#endif

}  // namespace

GaussianEdges::GaussianEdges(const float* kernel, int r, int length)
    : kernel_(kernel), r_(r), length_(length), wide_(WideVectorsEnabled()) {
  const int start_count = std::min(r, length);
  segments_[0] = Segment{0, start_count, false};
  // A line shorter than r has no end segment of its own: its start covers it.
  segments_[1] = length >= r ? Segment{length - r, r, true} : Segment{length, 0, true};
  for (int s = 0; s < 2; ++s) {
    const Segment& segment = segments_[s];
    for (int i = 0; i < segment.count; ++i) {
      const int p = segment.first + i;
      double sum = 0.0;
      for (int n = 0, taps = TapsAt(segment, p, r, length); n < taps; ++n)
        sum += kernel[TapPosition(segment, n, length) - p + r];
      sums_[s][i] = sum;
    }
  }
  reversed_.fill(0.0f);
  for (int k = 0; k <= 2 * r; ++k) reversed_[kLanes + k] = kernel[2 * r - k];
}

void GaussianEdges::Smooth(const float* line, int channels, float offset, EdgeSink sink,
                           void* context) const {
  const EdgeJob job{kernel_, reversed_.data() + kLanes, r_, length_, line,
                    channels, offset,  sink,           context};
  for (int s = 0; s < 2; ++s) {
    if (segments_[s].count == 0) continue;
#if TAVRIN_HAS_WIDE_VECTORS
    if (wide_) {
      SmoothSegmentWide(job, segments_[s], sums_[s].data());
      continue;
    }
#endif
    SmoothSegment(job, segments_[s], sums_[s].data());
  }
}
