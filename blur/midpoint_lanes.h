// The midpoint blur's paths in vector lanes, shared by its 8-bit and deep fast
// paths: the plan of a run's paths (their steps and sample counts) and the
// sample points of a group of lanes, each lane with the plain path's float
// operations in its order, and the clamping of a point to the frame.
#pragma once

#include <cstring>

#include "blur/lane_vectors.h"
#include "blur/motion_blur_math.h"
#include "blur/path_lanes.h"
#include "blur/path_runs.h"

// The midpoint paths of a run: MidpointStepsOf and MidpointSampleCount of every
// pixel.
struct MidpointRun {
  float step_x[kPixelsPerRun];
  float step_y[kPixelsPerRun];
  float half_count[kPixelsPerRun];
  float shift_x[kPixelsPerRun];  // the motion of one frame, for the neighbours
  float shift_y[kPixelsPerRun];
  int samples[kPixelsPerRun];  // 0: the pixel keeps its copied value
};

// The longest half path whose 2n - 1 samples fit the lanes' 32-bit counts; a
// run with a longer one takes the plain path.
constexpr int kLongestLaneHalfPath = 1 << 30;

// MakeBlurPath's n, MidpointSampleCount and MidpointStepsOf for every pixel of a
// run, a group of lanes at a time, each lane with the IEEE operations of the
// plain path in its order, and the motion of one frame where there are
// neighbours. Returns false when a path is too long for the lanes.
template <bool kHighQuality, int kCount>
TAVRIN_LANE_INLINE bool PlanMidpoints(const RunVectors& vectors, int count,
                                      const NeighbourViews& neighbours, MidpointRun* run) {
  typedef Lanes<kCount> L;
  typedef typename L::Floats Floats;
  typedef typename L::Ints Ints;
  const Ints none = {};
  const Ints one = none + 1;
  bool fits = true;
  for (int i = 0; i < count; i += kCount) {
    const Floats length = L::template Load<Floats>(vectors.length + i);
    const Floats dx = L::template Load<Floats>(vectors.dx + i);
    const Floats dy = L::template Load<Floats>(vectors.dy + i);
    const LaneHalfPaths<kCount> paths = HalfPathsOf<kHighQuality, kCount>(length);
    const Ints too_long = paths.valid & (paths.n > kLongestLaneHalfPath);
    fits = fits && !L::Any(too_long);
    const Ints samples = (paths.valid & ~too_long) ? paths.n + paths.n - 1 : one;
    const Floats parts = __builtin_convertvector(samples, Floats);
    const Floats step_x = dx / parts;
    const Floats step_y = dy / parts;
    const Floats half = parts * 0.5f;
    const Ints kept = paths.blurred ? samples : none;
    std::memcpy(run->step_x + i, &step_x, sizeof step_x);
    std::memcpy(run->step_y + i, &step_y, sizeof step_y);
    std::memcpy(run->half_count + i, &half, sizeof half);
    std::memcpy(run->samples + i, &kept, sizeof kept);
    if (!neighbours.any()) continue;
    const Floats shift_x = dx * neighbours.motion_per_blur;
    const Floats shift_y = dy * neighbours.motion_per_blur;
    std::memcpy(run->shift_x + i, &shift_x, sizeof shift_x);
    std::memcpy(run->shift_y + i, &shift_y, sizeof shift_y);
  }
  return fits;
}

// Every lane's midpoints, point `index` at (index + 1/2 - count/2) steps from
// its pixel. They are the same rounded operations on a growing index, so they
// run one way on each axis; as points for TakeInteriorPoints, the last is the
// one at the lane's count less one.
template <int kCount>
struct MidpointLanes {
  typedef typename Lanes<kCount>::Floats Floats;
  Floats centre_x, centre_y, step_x, step_y, half;
  int next = 0;

  TAVRIN_LANE_INLINE Floats OffsetAt(const Floats& index) const { return (index + 0.5f) - half; }

  TAVRIN_LANE_INLINE void PointAt(const Floats& index, Floats* px, Floats* py) const {
    const Floats offset = OffsetAt(index);
    *px = centre_x + offset * step_x;
    *py = centre_y + offset * step_y;
  }

  TAVRIN_LANE_INLINE void First(Floats* px, Floats* py) const { PointAt(Floats{}, px, py); }

  TAVRIN_LANE_INLINE void Last(const typename PathLanes<kCount>::PointCounts& c, Floats* px,
                               Floats* py) const {
    PointAt(__builtin_convertvector(c.counts - 1, Floats), px, py);
  }

  TAVRIN_LANE_INLINE void Next(Floats* px, Floats* py) {
    PointAt(Floats{} + static_cast<float>(next), px, py);
    ++next;
  }
};

// ClampToFrame in every lane.
template <int kCount>
TAVRIN_LANE_INLINE typename Lanes<kCount>::Floats ClampLanesToFrame(
    const typename Lanes<kCount>::Floats& coordinate, float last) {
  const typename Lanes<kCount>::Floats zero = {};
  const typename Lanes<kCount>::Floats highest = zero + last;
  return coordinate < 0.0f ? zero : (coordinate > last ? highest : coordinate);
}

// The samples of the lanes in `taken` at points (px, py), each held to the
// frame of `view`, added to `sums`.
template <bool kHighQuality, class Sampler, int kCount>
TAVRIN_LANE_INLINE void AddHeldSamples(const SourceView& view, typename Lanes<kCount>::Floats px,
                                       typename Lanes<kCount>::Floats py,
                                       const typename Lanes<kCount>::Ints& taken, Sampler* sums) {
  typedef Lanes<kCount> L;
  px = ClampLanesToFrame<kCount>(px, static_cast<float>(view.last_column));
  py = ClampLanesToFrame<kCount>(py, static_cast<float>(view.last_row));
  const typename L::Ints live =
      taken & PathLanes<kCount>::template InsideFrame<kHighQuality>(view, px, py);
  if (L::Any(live)) sums->Add(view, px, py, live);
}

// The samples of one index in every lane with neighbours: a point off the frame
// (OffFrame) from the neighbour on the side of its time (NeighbourOnSideOf), at
// NeighbourPlace, where there is that neighbour; every other point held to the
// frame. Each lane adds one sample, as the plain path does.
template <bool kHighQuality, class Sampler, int kCount>
TAVRIN_LANE_INLINE void AddSamplesWithNeighbours(
    const SourceView& view, const NeighbourViews& neighbours,
    const typename Lanes<kCount>::Floats& px, const typename Lanes<kCount>::Floats& py,
    const typename Lanes<kCount>::Floats& offset,
    const typename Lanes<kCount>::Floats& shift_x, const typename Lanes<kCount>::Floats& shift_y,
    const typename Lanes<kCount>::Ints& active, Sampler* sums) {
  typedef Lanes<kCount> L;
  typedef typename L::Ints Ints;
  const Ints none = {};
  const Ints off = kHighQuality ? (px < 0.0f) | (px > static_cast<float>(view.last_column)) |
                                     (py < 0.0f) | (py > static_cast<float>(view.last_row))
                               : (px <= -1.0f) | (px >= view.width) | (py <= -1.0f) |
                                     (py >= view.height);
  const Ints to_next = neighbours.has_next ? (active & off & (offset > 0.0f)) : none;
  const Ints to_previous = neighbours.has_previous ? (active & off & (offset < 0.0f)) : none;
  AddHeldSamples<kHighQuality, Sampler, kCount>(view, px, py, active & ~(to_next | to_previous),
                                                sums);
  if (L::Any(to_next)) {
    AddHeldSamples<kHighQuality, Sampler, kCount>(neighbours.next, px - shift_x, py - shift_y,
                                                  to_next, sums);
  }
  if (L::Any(to_previous)) {
    AddHeldSamples<kHighQuality, Sampler, kCount>(neighbours.previous, px + shift_x,
                                                  py + shift_y, to_previous, sums);
  }
}

// Every lane's samples at (index + 1/2 - count/2) steps from its pixel, in the
// order of the index, each held to the frame (ClampToFrame) or, off it, taken
// from a neighbour (AddSamplesWithNeighbours), added to `sums`; a sample past a
// lane's count adds nothing. Where every lane's first and last samples lie
// inside, none is held. `Sampler` is one of the samplers of blur/path_lanes.h or
// blur/deep_path_lanes.h; the lanes of the run from `first` on are taken.
template <bool kHighQuality, class Sampler, int kCount>
TAVRIN_LANE_INLINE void SumMidpointGroup(const SourceView& view, const NeighbourViews& neighbours,
                                         const typename Lanes<kCount>::Floats& centre_x,
                                         const typename Lanes<kCount>::Floats& centre_y,
                                         const MidpointRun& run, int first,
                                         const typename Lanes<kCount>::Ints& samples,
                                         Sampler* sums) {
  typedef Lanes<kCount> L;
  typedef typename L::Floats Floats;
  typedef typename L::Ints Ints;
  typedef PathLanes<kCount> P;
  MidpointLanes<kCount> points{centre_x, centre_y,
                               L::template Load<Floats>(run.step_x + first),
                               L::template Load<Floats>(run.step_y + first),
                               L::template Load<Floats>(run.half_count + first)};
  bool taken = false;
  if constexpr (Sampler::kHasInterior) taken = P::TakeInteriorPoints(view, samples, &points, sums);
  if (taken) return;
  if (!neighbours.any()) {
    for (int index = 0;; ++index) {
      const Ints active = samples > index;
      if (!L::Any(active)) break;
      Floats px, py;
      points.Next(&px, &py);
      AddHeldSamples<kHighQuality, Sampler, kCount>(view, px, py, active, sums);
    }
    return;
  }
  const Floats shift_x = L::template Load<Floats>(run.shift_x + first);
  const Floats shift_y = L::template Load<Floats>(run.shift_y + first);
  for (int index = 0;; ++index) {
    const Ints active = samples > index;
    if (!L::Any(active)) break;
    const Floats offset = points.OffsetAt(Floats{} + static_cast<float>(index));
    Floats px, py;
    points.Next(&px, &py);
    AddSamplesWithNeighbours<kHighQuality, Sampler, kCount>(view, neighbours, px, py, offset,
                                                            shift_x, shift_y, active, sums);
  }
}

// The mean pixels of the first `lanes` lanes with a path, from their midpoint
// samples (SumMidpointGroup with `Sampler`), stored by `Kind`
// (Kind::StoreLanes<kCount>(count, totals, sampled, lanes, out)).
template <class Kind, bool kHighQuality, class Sampler, int kCount>
TAVRIN_LANE_INLINE void BlurMidpointGroupOf(const SourceView& view,
                                            const NeighbourViews& neighbours,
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
  Kind::template StoreLanes<kCount>(count, totals, samples != 0, lanes, out);
}

// The lane groups of a run, kCount pixels at a time, shared by the 8-bit and
// deep fast paths: a group without a sampled lane is passed over, and `Kind`
// blurs the others (Kind::BlurGroup<kHighQuality, kSingleColumn, kCount>, from
// the group's centres, its lanes and their sample counts) into pixels of
// Kind::kPixelBytes.
template <class Kind, bool kHighQuality, bool kSingleColumn, int kCount>
TAVRIN_LANE_INLINE void WalkMidpointGroups(const SpanContext& span, const MidpointRun& run,
                                           int first_x, int count, uint8_t* out) {
  typedef Lanes<kCount> L;
  typedef typename L::Floats Floats;
  typedef typename L::Ints Ints;
  const float centre_offset = kHighQuality ? 0.0f : 0.5f;
  const Ints none = {};
  for (int i = 0; i < count; i += kCount, out += Kind::kPixelBytes * kCount) {
    const int lanes = count - i < kCount ? count - i : kCount;
    const Ints planned = L::template Load<Ints>(run.samples + i);
    const Ints samples = L::Sequence(0) < lanes ? planned : none;  // none past the run
    if (!L::Any(samples != 0)) continue;
    const Floats centre_x =
        __builtin_convertvector(L::Sequence(first_x + i), Floats) + centre_offset;
    const Floats centre_y = Floats{} + span.start_y;
    Kind::template BlurGroup<kHighQuality, kSingleColumn, kCount>(
        span.view, span.neighbours, centre_x, centre_y, run, i, lanes, samples, out);
  }
}

// The runs of BlurSpanOfRuns (blur/path_runs.h) for a midpoint blur of `Kind`:
// the pixels first_x .. first_x + count - 1 (at most a run), their paths planned
// and walked; false, with nothing written, when a path is too long for the lanes.
template <class Kind>
struct MidpointRunsOf {
  template <bool kHighQuality, bool kSingleColumn>
  struct Runs {
    template <int kCount>
    static TAVRIN_LANE_INLINE bool Blur(const SpanContext& span, int first_x, int count,
                                        uint8_t* out) {
      RunVectors vectors;
      SampleRunVectors<kCount>(span, first_x, count, &vectors);
      MidpointRun run;
      if (!PlanMidpoints<kHighQuality, kCount>(vectors, count, span.neighbours, &run)) return false;
      WalkMidpointGroups<Kind, kHighQuality, kSingleColumn, kCount>(span, run, first_x, count, out);
      return true;
    }
  };
};
