// The sample walks of several pixels at once, one pixel a lane. Each lane takes
// the sample points of its own path, in the order of the reference path, and
// adds the value of every point inside the frame to its own totals with the
// float operations of the reference path: only the grouping of pixels differs,
// never the operations of a pixel or their order. A lane whose path is done, or
// whose point lies outside the frame, adds nothing (it reads pixel (0, 0), so
// that every read stays inside the frame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "blur/interpolation.h"
#include "blur/lane_vectors.h"
#include "blur/motion_blur_math.h"
#include "image/bilinear_edge.h"
#include "image/zo_image.h"

// The source frame as the sample loops address it. The lanes address pixels by
// 32-bit offsets from the frame's first byte, so the frame must lie within
// 2^31 - 1 bytes (FitsLaneOffsets).
struct SourceView {
  const uint8_t* lowest;   // the first byte of the frame, whatever the memory order
  int32_t origin_offset;   // from there to pixel (0, 0), the top-left one
  int32_t row_step;        // bytes from logical row y to y + 1
  float width;
  float height;
  int last_column_pair;    // the edge rule of image/bilinear_edge.h, per axis
  int last_row_pair;
  int last_column;
  int last_row;
  ptrdiff_t below_bytes;   // to the neighbour below; 0 in a one-row frame
};

// Bytes from the first byte of the frame's rows to the end of its last pixel.
inline uint64_t FrameSpan(const ZoImage& source) {
  return static_cast<uint64_t>(source.height - 1) *
             static_cast<uint64_t>(std::llabs(source.row_step)) +
         static_cast<uint64_t>(source.width) * static_cast<uint64_t>(source.pixel_stride);
}

inline bool FitsLaneOffsets(const ZoImage& source) { return FrameSpan(source) <= 0x7FFFFFFFu; }

// For a frame that FitsLaneOffsets.
inline SourceView MakeSourceView(const ZoImage& source) {
  const BilinearAxis columns(source.max_x);
  const BilinearAxis rows(source.max_y);
  const bool bottom_up = source.row_step < 0;
  return SourceView{bottom_up ? source.PixelAddress(0, source.max_y) : source.PixelAddress(0, 0),
                    bottom_up ? static_cast<int32_t>(-source.row_step * source.max_y) : 0,
                    static_cast<int32_t>(source.row_step),
                    static_cast<float>(source.width),
                    static_cast<float>(source.height),
                    columns.last_pair(),
                    rows.last_pair(),
                    source.max_x,
                    source.max_y,
                    static_cast<ptrdiff_t>(rows.step()) * source.row_step};
}

// Nearest samples may be summed as integers: while every partial sum stays
// below 2^24 a float sum of byte values is exact, so the integer sum converted
// at the end is the same float; kMaxExactIntegerSamples samples of 255 stay
// below it.
constexpr int kMaxExactIntegerSamples = 65793;  // 255 * 65793 < 2^24
// The longest half path whose 2n - 1 samples may be summed as integers.
constexpr int kMaxIntegerSumHalfPath = (kMaxExactIntegerSamples + 1) / 2;

// The lane operations of the walks, for lanes of kCount pixels, and the
// samplers that sum a path's samples in them.
template <int kCount>
struct PathLanes {
  typedef Lanes<kCount> L;
  typedef typename L::Floats Floats;
  typedef typename L::Ints Ints;
  typedef typename L::Words Words;

  // High quality uses samples with 0 <= p < size; low quality those whose
  // truncation lies in [0, size), that is -1 < p < size.
  template <bool kHighQuality>
  static TAVRIN_LANE_INLINE Ints InsideFrame(const SourceView& view, const Floats& px,
                                             const Floats& py) {
    if (kHighQuality) return (px >= 0.0f) & (px < view.width) & (py >= 0.0f) & (py < view.height);
    return (px > -1.0f) & (px < view.width) & (py > -1.0f) & (py < view.height);
  }

  // The lanes' positions where they sample, else 0.
  static TAVRIN_LANE_INLINE Floats LivePositions(const Ints& live, const Floats& position) {
    const Floats zero = {};
    return live ? position : zero;
  }

  // The address of source pixel (column, row) of each lane.
  static TAVRIN_LANE_INLINE void PixelAddresses(const SourceView& view, const Ints& columns,
                                                const Ints& rows, const uint8_t* pixels[kCount]) {
    const Ints offsets = rows * view.row_step + columns * 4 + view.origin_offset;
    const Words distances = L::template Load<Words>(&offsets);  // never negative
#pragma GCC unroll 8
    for (int i = 0; i < kCount; ++i) pixels[i] = view.lowest + distances[i];
  }

  static TAVRIN_LANE_INLINE const uint8_t* PixelAddress(const SourceView& view, int column,
                                                       int row) {
    return view.lowest + static_cast<uint32_t>(row * view.row_step + column * 4 +
                                               view.origin_offset);
  }

  // True when lane i's pixel is lane 0's pixel + i, all on one row.
  static TAVRIN_LANE_INLINE bool SideBySide(const Ints& columns, const Ints& rows) {
    const Ints apart = ((columns - L::Sequence(0)) != columns[0]) | (rows != rows[0]);
    return !L::Any(apart);
  }

  // BilinearAxis::TapAt in every lane: the first pixel of the pair and the
  // weight of the second.
  struct Taps {
    Ints first;
    Floats weight;
  };

  static TAVRIN_LANE_INLINE Taps TapsAt(const Floats& position, int last_index, int last_pair) {
    const Ints index = __builtin_convertvector(position, Ints);
    const Ints beyond = index >= last_index;
    const Ints none = {};
    const Floats zero = {};
    return Taps{beyond ? none + last_pair : index,
                beyond ? zero + 1.0f : position - __builtin_convertvector(index, Floats)};
  }

  // TapsAt for positions known to lie in [0, last_index): the pair starts at the
  // pixel itself, as TapsAt's own branch for them computes it.
  static TAVRIN_LANE_INLINE Taps InteriorTapsAt(const Floats& position) {
    const Ints index = __builtin_convertvector(position, Ints);
    return Taps{index, position - __builtin_convertvector(index, Floats)};
  }

  // Bilinear samples as SampleBilinear4UChar computes them, the four channels
  // summed apart. In a frame of one column the right neighbour is the pixel
  // itself; otherwise it is read with the pixel as one 8-byte pair.
  template <bool kSingleColumn>
  struct Bilinear {
    Floats count = {};
    Floats totals[4] = {};

    // Where a sample needs no edge rule: the pixel and its neighbours to the
    // right and below lie inside the frame, 0 <= p < the last index on both
    // axes. A frame of one column has no such place.
    static constexpr bool kHasInterior = !kSingleColumn;
    static TAVRIN_LANE_INLINE Ints Interior(const SourceView& view, const Floats& px,
                                            const Floats& py) {
      return (px >= 0.0f) & (px < static_cast<float>(view.last_column)) & (py >= 0.0f) &
             (py < static_cast<float>(view.last_row));
    }

    TAVRIN_LANE_INLINE void Add(const SourceView& view, const Floats& px, const Floats& py,
                                const Ints& live) {
      Floats values[4];
      Sample(view, TapsAt(LivePositions(live, px), view.last_column, view.last_column_pair),
             TapsAt(LivePositions(live, py), view.last_row, view.last_row_pair), values);
      AddValues<false>(values, live);
    }

    // Add for lanes whose points lie in the Interior where they are live; with
    // kAllLive, every lane is.
    template <bool kAllLive>
    TAVRIN_LANE_INLINE void AddInterior(const SourceView& view, const Floats& px,
                                        const Floats& py, const Ints& live) {
      Floats values[4];
      Sample(view, InteriorTapsAt(kAllLive ? px : LivePositions(live, px)),
             InteriorTapsAt(kAllLive ? py : LivePositions(live, py)), values);
      AddValues<kAllLive>(values, live);
    }

    template <bool kAllLive>
    TAVRIN_LANE_INLINE void AddValues(const Floats values[4], const Ints& live) {
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) {
        totals[k] = kAllLive ? totals[k] + values[k] : (live ? totals[k] + values[k] : totals[k]);
      }
      count = kAllLive ? count + 1.0f : (live ? count + 1.0f : count);
    }

    // The four channels' values at the taps, as SampleBilinear4UChar computes
    // them. In a frame of one column the right neighbour is the pixel itself;
    // otherwise it is read with the pixel as one 8-byte pair.
    static TAVRIN_LANE_INLINE void Sample(const SourceView& view, const Taps& column,
                                          const Taps& row, Floats values[4]) {
      Words p, right, below, lower_right;
      if constexpr (kSingleColumn) {
        const uint8_t* pixels[kCount];
        PixelAddresses(view, column.first, row.first, pixels);
        p = right = L::GatherPixels(pixels, 0);
        below = lower_right = L::GatherPixels(pixels, view.below_bytes);
      } else if (SideBySide(column.first, row.first)) {
        // The lanes' pixels follow each other along one row, as they mostly do
        // where the flow is smooth: read as they lie.
        const uint8_t* first = PixelAddress(view, column.first[0], row.first[0]);
        p = L::template Load<Words>(first);
        right = L::template Load<Words>(first + 4);
        below = L::template Load<Words>(first + view.below_bytes);
        lower_right = L::template Load<Words>(first + view.below_bytes + 4);
      } else {
        const uint8_t* pixels[kCount];
        PixelAddresses(view, column.first, row.first, pixels);
        L::GatherPixelPairs(pixels, 0, &p, &right);
        L::GatherPixelPairs(pixels, view.below_bytes, &below, &lower_right);
      }
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) {
        values[k] = InterpolateBilinear(
            L::ChannelFloats(p, k), L::ChannelFloats(right, k), L::ChannelFloats(below, k),
            L::ChannelFloats(lower_right, k), column.weight, row.weight);
      }
    }

    TAVRIN_LANE_INLINE void Finish(Floats* count_out, Floats totals_out[4]) const {
      *count_out = count;
      for (int k = 0; k < 4; ++k) totals_out[k] = totals[k];
    }
  };

  // Nearest samples, summed in floats as the reference path sums them, or as
  // integers where kMaxIntegerSumHalfPath allows.
  template <bool kIntegerSums>
  struct Nearest {
    typedef typename std::conditional<kIntegerSums, Ints, Floats>::type Sums;

    Sums count = {};
    Sums totals[4] = {};

    // A nearest sample needs no edge rule anywhere inside the frame.
    static constexpr bool kHasInterior = true;
    static TAVRIN_LANE_INLINE Ints Interior(const SourceView& view, const Floats& px,
                                            const Floats& py) {
      return InsideFrame<false>(view, px, py);
    }

    TAVRIN_LANE_INLINE void Add(const SourceView& view, const Floats& px, const Floats& py,
                                const Ints& live) {
      AddInterior<false>(view, px, py, live);
    }

    // Add for lanes whose points lie inside the frame where they are live; with
    // kAllLive, every lane is.
    template <bool kAllLive>
    TAVRIN_LANE_INLINE void AddInterior(const SourceView& view, const Floats& px,
                                        const Floats& py, const Ints& live) {
      const uint8_t* pixels[kCount];
      PixelAddresses(view, __builtin_convertvector(kAllLive ? px : LivePositions(live, px), Ints),
                     __builtin_convertvector(kAllLive ? py : LivePositions(live, py), Ints),
                     pixels);
      const Words words = L::GatherPixels(pixels, 0);
      if constexpr (kIntegerSums) {
        const Words used = kAllLive ? words : words & L::template Load<Words>(&live);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) totals[k] += L::ChannelWords(used, k);
        if constexpr (kAllLive) {
          count += 1;
        } else {
          count -= live;  // a set lane is -1
        }
      } else {
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
          const Floats value = L::ChannelFloats(words, k);
          totals[k] = kAllLive ? totals[k] + value : (live ? totals[k] + value : totals[k]);
        }
        count = kAllLive ? count + 1.0f : (live ? count + 1.0f : count);
      }
    }

    // The totals as the floats the reference path sums.
    TAVRIN_LANE_INLINE void Finish(Floats* count_out, Floats totals_out[4]) const {
      *count_out = __builtin_convertvector(count, Floats);
      for (int k = 0; k < 4; ++k) totals_out[k] = __builtin_convertvector(totals[k], Floats);
    }
  };

  // How many points each lane takes (none below 0), and the fewest and the most.
  struct PointCounts {
    Ints counts;
    int fewest;
    int most;
  };

  static TAVRIN_LANE_INLINE PointCounts CountPoints(const Ints& samples) {
    const Ints none = {};
    PointCounts c{samples > 0 ? samples : none, 0, 0};
    c.fewest = c.counts[0];
    c.most = c.counts[0];
#pragma GCC unroll 8
    for (int i = 1; i < kCount; ++i) {
      c.fewest = c.counts[i] < c.fewest ? c.counts[i] : c.fewest;
      c.most = c.counts[i] > c.most ? c.counts[i] : c.most;
    }
    return c;
  }

  // Every lane's points where all of them lie in the sampler's Interior, so that
  // none needs the frame's edge test or an edge rule; false, with nothing taken,
  // where one does not. `Points` gives a lane's first point, its last one (of
  // its count) and its points 0, 1, 2 ... in order, each the point the plain
  // path takes; a lane's points run one way on each axis, so they all lie
  // between its first and its last. The lanes add them in the plain path's
  // order: a lane is live exactly up to its count.
  template <class Sampler, class Points>
  static TAVRIN_LANE_INLINE bool TakeInteriorPoints(const SourceView& view, const Ints& samples,
                                                    Points* points, Sampler* sampler) {
    const PointCounts c = CountPoints(samples);
    if (c.most == 0) return true;  // no lane takes a point
    Floats first_x, first_y, last_x, last_y;
    points->First(&first_x, &first_y);
    points->Last(c, &last_x, &last_y);
    const Ints inside =
        Sampler::Interior(view, first_x, first_y) & Sampler::Interior(view, last_x, last_y);
    if (L::Any((c.counts > 0) & ~inside)) return false;
    const Ints none = {};
    int k = 0;
    for (; k < c.fewest; ++k) {
      Floats px, py;
      points->Next(&px, &py);
      sampler->template AddInterior<true>(view, px, py, none);
    }
    for (; k < c.most; ++k) {
      Floats px, py;
      points->Next(&px, &py);
      sampler->template AddInterior<false>(view, px, py, c.counts > k);
    }
    return true;
  }

  // A half path's points for TakeInteriorPoints: from `start`, each `step` after
  // the one before, the additions of WalkHalfPaths. Adding a fixed step to a
  // float never moves it back, and the last point is found by the same
  // additions, lane by lane up to its count.
  struct SteppedPoints {
    Floats start_x, start_y, step_x, step_y;
    Floats x, y;  // the next point

    TAVRIN_LANE_INLINE void First(Floats* px, Floats* py) const {
      *px = start_x;
      *py = start_y;
    }

    TAVRIN_LANE_INLINE void Last(const PointCounts& c, Floats* px, Floats* py) const {
      Floats last_x = start_x;
      Floats last_y = start_y;
      for (int k = 1; k < c.fewest; ++k) {
        last_x += step_x;
        last_y += step_y;
      }
      for (int k = c.fewest < 1 ? 1 : c.fewest; k < c.most; ++k) {
        const Ints moving = c.counts > k;
        last_x = moving ? last_x + step_x : last_x;
        last_y = moving ? last_y + step_y : last_y;
      }
      *px = last_x;
      *py = last_y;
    }

    TAVRIN_LANE_INLINE void Next(Floats* px, Floats* py) {
      *px = x;
      *py = y;
      x += step_x;
      y += step_y;
    }
  };

  // Takes up to `samples` points of each lane from `start` on, each one `step`
  // after the one before. A lane stops at its first point outside the frame:
  // every later one is outside too. A half path starts at or next to its pixel,
  // inside the frame, and each coordinate moves one way only (adding a fixed step
  // to a float never moves it back), so a coordinate that has crossed an edge
  // never crosses back.
  template <bool kHighQuality, class Sampler>
  static TAVRIN_LANE_INLINE void WalkHalfPaths(const SourceView& view, const Floats& start_x,
                                               const Floats& start_y, const Floats& step_x,
                                               const Floats& step_y, const Ints& samples,
                                               Sampler* sampler) {
    if constexpr (Sampler::kHasInterior) {
      SteppedPoints points{start_x, start_y, step_x, step_y, start_x, start_y};
      if (TakeInteriorPoints(view, samples, &points, sampler)) return;
    }
    Floats px = start_x;
    Floats py = start_y;
    Ints remaining = samples;
    Ints live = remaining > 0;
    for (;;) {
      live &= (remaining > 0) & InsideFrame<kHighQuality>(view, px, py);
      if (!L::Any(live)) return;
      sampler->Add(view, px, py, live);
      px += step_x;
      py += step_y;
      remaining -= 1;
    }
  }
};

// Pixels of a row and their paths, one a lane; a lane with 0 samples keeps its
// pixel.
template <int kCount>
struct LaneGroup {
  typename Lanes<kCount>::Floats start_x;
  typename Lanes<kCount>::Floats start_y;
  typename Lanes<kCount>::Floats step_x;
  typename Lanes<kCount>::Floats step_y;
  typename Lanes<kCount>::Ints samples_per_half;
};

// StoreAveragedPixel for the lanes set in `stored`, of the first `lanes` lanes,
// into out[0 .. 4 * lanes). Averages whose rounding lies in [0, 256), as those
// of byte totals always do, are stored lane by lane as StoreAverage stores them
// (their truncation is their low eight bits); a group with any other takes
// StoreAveragedPixel itself.
template <int kCount>
TAVRIN_LANE_INLINE void StoreAveragedLanes(const typename Lanes<kCount>::Floats& count,
                                           const typename Lanes<kCount>::Floats totals[4],
                                           const typename Lanes<kCount>::Ints& stored, int lanes,
                                           uint8_t* out) {
  typedef Lanes<kCount> L;
  typedef typename L::Floats Floats;
  typedef typename L::Ints Ints;
  const Floats zero = {};
  const Ints divided = count > 0.0f;
  const Floats inverse = 1.0f / (divided ? count : zero + 1.0f);
  Ints in_range = stored;
  typename L::Words bytes[4];
  for (int k = 0; k < 4; ++k) {
    const Floats rounded = (divided ? totals[k] * inverse : totals[k]) + 0.5f;
    const Ints byte_value = (rounded >= 0.0f) & (rounded < 256.0f);
    in_range &= byte_value;
    const Ints truncated = __builtin_convertvector(byte_value ? rounded : zero, Ints);
    bytes[k] = L::template Load<typename L::Words>(&truncated);
  }
  if (L::Any(in_range != stored)) {
    for (int i = 0; i < lanes; ++i) {
      if (stored[i] == 0) continue;
      const float lane_totals[4] = {totals[0][i], totals[1][i], totals[2][i], totals[3][i]};
      StoreAveragedPixel(count[i], lane_totals, out + 4 * i);
    }
    return;
  }
  typedef typename L::Words Words;
  const Words pixels = bytes[0] | (bytes[1] << 8u) | (bytes[2] << 16u) | (bytes[3] << 24u);
  if (lanes == kCount) {
    const Words kept = L::template Load<Words>(out);
    const Words written = stored ? pixels : kept;
    std::memcpy(out, &written, sizeof written);
    return;
  }
  for (int i = 0; i < lanes; ++i) {
    if (stored[i] == 0) continue;
    const uint32_t pixel = pixels[i];
    std::memcpy(out + 4 * i, &pixel, sizeof pixel);
  }
}

// Both halves of every lane's path, then the averaged pixels of the first
// `lanes` lanes that have a path, into out[0 .. 4 * lanes).
template <bool kHighQuality, class Sampler, int kCount>
TAVRIN_LANE_INLINE void BlurLaneGroup(const SourceView& view, const LaneGroup<kCount>& group,
                                      int lanes, uint8_t* out) {
  Sampler sums;
  typedef PathLanes<kCount> P;
  P::template WalkHalfPaths<kHighQuality>(view, group.start_x, group.start_y, group.step_x,
                                          group.step_y, group.samples_per_half, &sums);
  P::template WalkHalfPaths<kHighQuality>(view, group.start_x - group.step_x,
                                          group.start_y - group.step_y, -group.step_x,
                                          -group.step_y, group.samples_per_half - 1, &sums);
  typename Lanes<kCount>::Floats count;
  typename Lanes<kCount>::Floats totals[4];
  sums.Finish(&count, totals);
  StoreAveragedLanes<kCount>(count, totals, group.samples_per_half != 0, lanes, out);
}
