// The bilinear interpolation of every sampler of the blur, flow and source
// alike, for floats and for lanes of floats (vector extensions): the same IEEE
// operations in the same order, so a lane gives the bits a scalar call gives.
#pragma once

// Always inlined: no vector crosses a call between code compiled for different
// vector units, so the compilers' warning about passing them is silenced.
#include "image/quiet_vector_abi_warning.h"

// The corners' values interpolated by weight_x along the rows, then by weight_y
// between them.
template <class Value, class WeightX, class WeightY>
__attribute__((always_inline)) inline Value InterpolateBilinear(
    const Value& top_left, const Value& top_right, const Value& bottom_left,
    const Value& bottom_right, const WeightX& weight_x, const WeightY& weight_y) {
  const Value top = top_left + weight_x * (top_right - top_left);
  const Value bottom = bottom_left + weight_x * (bottom_right - bottom_left);
  return top + weight_y * (bottom - top);
}
