// The cut-off ends of a line of a separable Gaussian blur, in vector lanes.
//
// The first and last r positions of a line use only the taps inside the line,
// each position's result divided by the double sum of the weights it used. Those
// sums depend on the position and the line's length alone, so they are summed
// once for every line of a pass rather than once a line. Lines of one to four
// elements a position (the rows of the flow's images) take eight positions at a
// time in lanes, walking the taps in the same order for every lane and leaving
// a lane's sum alone past its last tap; wider lines (blocks of columns) take one
// position at a time with its elements in lanes. Each sum adds its products in
// the order the plain loop does, so the bytes are the plain loop's.
#pragma once

#include <array>
#include <cstdint>

// Takes the smoothed values of elements [first, first + count) of position p.
typedef void (*EdgeSink)(void* context, int p, int first, int count, const float* values);

class GaussianEdges {
 public:
  // Radii up to this take the lanes; a longer kernel keeps the plain loop.
  static constexpr int kMaxRadius = 64;
  static bool Handles(int r) { return r >= 0 && r <= kMaxRadius; }

  // For lines of `length` positions (>= 0) and the 2r + 1 weights of `kernel`,
  // r within Handles. The kernel must outlive this.
  GaussianEdges(const float* kernel, int r, int length);

  // Smooths the start positions, then the end positions (the end's values win
  // where the two overlap) of `line`, length x channels floats, adding `offset`
  // to every result, and hands each result to sink(context, ...).
  void Smooth(const float* line, int channels, float offset, EdgeSink sink, void* context) const;

  // Positions smoothed together in lanes.
  static constexpr int kLanes = 8;

  // Positions [first, first + count) of a line; the end segment's taps run from
  // the line's last position backward, the start segment's from its first.
  struct Segment {
    int first = 0;
    int count = 0;
    bool from_end = false;
  };

 private:
  const float* kernel_;
  int r_;
  int length_;
  Segment segments_[2];
  // The double weight sum of each segment's positions, in order.
  std::array<double, kMaxRadius> sums_[2];
  // reversed_[kLanes + k] = kernel[2r - k] for k in [0, 2r], zero around it, so
  // that a group of lanes reads its positions' weights of one tap side by side.
  std::array<float, 2 * kMaxRadius + 1 + 2 * kLanes> reversed_;
  bool wide_;
};
