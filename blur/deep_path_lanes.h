// The samplers of the deep midpoint blur's fast path: the samples of several
// pixels' paths at once, one pixel a lane, on a deep frame (four floats a
// pixel), each lane adding its samples with the float operations of the plain
// path (blur/deep_samples.h) in its order. They plug into the lane walks of
// blur/path_lanes.h and blur/midpoint_lanes.h as the 8-bit samplers do; a lane
// that adds nothing reads pixel (0, 0), so that every read stays in the frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blur/interpolation.h"
#include "blur/lane_vectors.h"
#include "blur/path_lanes.h"

// Bytes of a deep frame's pixel: four floats.
constexpr int kDeepPixelBytes = 16;

template <int kCount>
struct DeepPathLanes {
  typedef Lanes<kCount> L;
  typedef typename L::Floats Floats;
  typedef typename L::Ints Ints;
  typedef typename L::Words Words;
  typedef PathLanes<kCount> P;

  // The address of deep pixel (column, row) of each lane.
  static TAVRIN_LANE_INLINE void PixelAddresses(const SourceView& view, const Ints& columns,
                                                const Ints& rows, const uint8_t* pixels[kCount]) {
    const Ints offsets = rows * view.row_step + columns * kDeepPixelBytes + view.origin_offset;
    const Words distances = L::template Load<Words>(&offsets);  // never negative
#pragma GCC unroll 8
    for (int i = 0; i < kCount; ++i) pixels[i] = view.lowest + distances[i];
  }

  // The four channels of the pixel `offset` bytes after each lane's address.
  static TAVRIN_LANE_INLINE void Gather(const uint8_t* const pixels[kCount], ptrdiff_t offset,
                                        Floats channels[4]) {
    float lanes[4][kCount];
#pragma GCC unroll 8
    for (int i = 0; i < kCount; ++i) {
      float value[4];
      std::memcpy(value, pixels[i] + offset, sizeof value);
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) lanes[k][i] = value[k];
    }
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) channels[k] = L::template Load<Floats>(lanes[k]);
  }

  // Sums of every lane's samples, in floats as the plain path sums them.
  struct Sums {
    Floats count = {};
    Floats totals[4] = {};

    template <bool kAllLive>
    TAVRIN_LANE_INLINE void AddValues(const Floats values[4], const Ints& live) {
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) {
        totals[k] = kAllLive ? totals[k] + values[k] : (live ? totals[k] + values[k] : totals[k]);
      }
      count = kAllLive ? count + 1.0f : (live ? count + 1.0f : count);
    }

    TAVRIN_LANE_INLINE void Finish(Floats* count_out, Floats totals_out[4]) const {
      *count_out = count;
      for (int k = 0; k < 4; ++k) totals_out[k] = totals[k];
    }
  };

  // Bilinear samples as SampleBilinearDeep computes them. In a frame of one
  // column the right neighbour is the pixel itself.
  template <bool kSingleColumn>
  struct Bilinear : Sums {
    static constexpr bool kHasInterior = !kSingleColumn;
    static TAVRIN_LANE_INLINE Ints Interior(const SourceView& view, const Floats& px,
                                            const Floats& py) {
      return P::template Bilinear<kSingleColumn>::Interior(view, px, py);
    }

    TAVRIN_LANE_INLINE void Add(const SourceView& view, const Floats& px, const Floats& py,
                                const Ints& live) {
      Floats values[4];
      Sample(view,
             P::TapsAt(P::LivePositions(live, px), view.last_column, view.last_column_pair),
             P::TapsAt(P::LivePositions(live, py), view.last_row, view.last_row_pair), values);
      this->template AddValues<false>(values, live);
    }

    template <bool kAllLive>
    TAVRIN_LANE_INLINE void AddInterior(const SourceView& view, const Floats& px,
                                        const Floats& py, const Ints& live) {
      Floats values[4];
      Sample(view, P::InteriorTapsAt(kAllLive ? px : P::LivePositions(live, px)),
             P::InteriorTapsAt(kAllLive ? py : P::LivePositions(live, py)), values);
      this->template AddValues<kAllLive>(values, live);
    }

    static TAVRIN_LANE_INLINE void Sample(const SourceView& view, const typename P::Taps& column,
                                          const typename P::Taps& row, Floats values[4]) {
      const uint8_t* pixels[kCount];
      PixelAddresses(view, column.first, row.first, pixels);
      const ptrdiff_t right_bytes = kSingleColumn ? 0 : kDeepPixelBytes;
      Floats p[4], right[4], below[4], lower_right[4];
      Gather(pixels, 0, p);
      Gather(pixels, right_bytes, right);
      Gather(pixels, view.below_bytes, below);
      Gather(pixels, view.below_bytes + right_bytes, lower_right);
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) {
        values[k] = InterpolateBilinear(p[k], right[k], below[k], lower_right[k], column.weight,
                                        row.weight);
      }
    }
  };

  // The truncated pixel's values, as the plain path's low quality takes them.
  struct Nearest : Sums {
    static constexpr bool kHasInterior = true;
    static TAVRIN_LANE_INLINE Ints Interior(const SourceView& view, const Floats& px,
                                            const Floats& py) {
      return P::template InsideFrame<false>(view, px, py);
    }

    TAVRIN_LANE_INLINE void Add(const SourceView& view, const Floats& px, const Floats& py,
                                const Ints& live) {
      AddInterior<false>(view, px, py, live);
    }

    template <bool kAllLive>
    TAVRIN_LANE_INLINE void AddInterior(const SourceView& view, const Floats& px,
                                        const Floats& py, const Ints& live) {
      const uint8_t* pixels[kCount];
      PixelAddresses(
          view, __builtin_convertvector(kAllLive ? px : P::LivePositions(live, px), Ints),
          __builtin_convertvector(kAllLive ? py : P::LivePositions(live, py), Ints), pixels);
      Floats values[4];
      Gather(pixels, 0, values);
      this->template AddValues<kAllLive>(values, live);
    }
  };
};

// StoreDeepMean for the lanes set in `stored`, of the first `lanes` lanes, into
// the deep pixels from `out` on.
template <int kCount>
TAVRIN_LANE_INLINE void StoreDeepMeanLanes(const typename Lanes<kCount>::Floats& count,
                                           const typename Lanes<kCount>::Floats totals[4],
                                           const typename Lanes<kCount>::Ints& stored, int lanes,
                                           uint8_t* out) {
  typedef typename Lanes<kCount>::Floats Floats;
  typedef typename Lanes<kCount>::Ints Ints;
  const Floats one = Floats{} + 1.0f;
  const Ints divided = count > 0.0f;
  const Floats divisor = divided ? count : one;
  Floats means[4];
  for (int k = 0; k < 4; ++k) means[k] = divided ? totals[k] / divisor : totals[k];
  for (int i = 0; i < lanes; ++i) {
    if (stored[i] == 0) continue;
    const float pixel[4] = {means[0][i], means[1][i], means[2][i], means[3][i]};
    std::memcpy(out + static_cast<ptrdiff_t>(i) * kDeepPixelBytes, pixel, sizeof pixel);
  }
}
