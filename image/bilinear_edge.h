// The edge rule that every bilinear sampler of the effect follows, along one axis
// of an image: which pixel pair a position lies between and the weight of the
// second pixel of the pair.
//
// - Inside: the first pixel is the position truncated toward zero, the weight the
//   rest (negative for positions between -1 and 0).
// - The far edge: a position on or beyond the last pixel reads the last pair with
//   weight 1 on its second pixel, which is exactly the last pixel.
// - The one-pixel axis: both pixels of the pair are pixel 0.
// - Clamped: NaN and positions at or below -1 read as position 0.
// Every sampler that keeps to this rule gives the same floats; the samplers
// differ only in how they load the four pixels.
#pragma once

// One axis of a sample: the pair (first, first + step) and the second's weight.
struct BilinearTap {
  int first;
  int step;  // 1, or 0 on a one-pixel axis: the pair is one pixel twice
  float weight;
};

// The rule for an axis whose last pixel is `last_index` (its size - 1, >= 0).
class BilinearAxis {
 public:
  explicit BilinearAxis(int last_index)
      : last_index_(last_index),
        last_pair_(last_index > 0 ? last_index - 1 : 0),
        step_(last_index > 0 ? 1 : 0),
        last_position_(static_cast<float>(last_index)) {}

  // For -1 < position < size, where truncating to int is safe: the samplers that
  // only sample inside the image.
  BilinearTap TapAt(float position) const {
    const int index = static_cast<int>(position);
    if (index >= last_index_) return BilinearTap{last_pair_, step_, 1.0f};
    return BilinearTap{index, step_, position - static_cast<float>(index)};
  }

  // Any position, NaN and positions far beyond the last pixel included.
  BilinearTap ClampedTapAt(float position) const {
    if (!(position > -1.0f)) position = 0.0f;
    if (!(position < last_position_)) return BilinearTap{last_pair_, step_, 1.0f};
    return TapAt(position);
  }

  int last_pair() const { return last_pair_; }  // first pixel of the last pair
  int step() const { return step_; }

 private:
  int last_index_;
  int last_pair_;
  int step_;
  float last_position_;
};
