// Per-pixel arithmetic of the flow motion blur shared by its fast and reference
// paths, so that both derive the same floats from the same inputs.
#pragma once

#include <cmath>
#include <cstdint>

#include "image/zo_image.h"

// Scale factors of one call, all 32-bit floats.
struct MotionBlurScales {
  float flow_x_per_frame_x;  // Ix = 1 / Sx
  float flow_y_per_frame_y;  // Iy = 1 / Sy
  float blur_x_per_flow_x;   // Rx = Sx * amount
  float blur_y_per_flow_y;   // Ry = Sy * amount
};

// Sx = source width / flow width (integers divided in float), Ix = 1 / Sx,
// Rx = Sx * amount; the same for y. Both images must be non-empty.
inline MotionBlurScales ComputeMotionBlurScales(const ZoImage& source, const ZoImage& flow,
                                                float amount) {
  const float sx = static_cast<float>(source.width) / static_cast<float>(flow.width);
  const float sy = static_cast<float>(source.height) / static_cast<float>(flow.height);
  MotionBlurScales scales;
  scales.flow_x_per_frame_x = 1.0f / sx;
  scales.flow_y_per_frame_y = 1.0f / sy;
  scales.blur_x_per_flow_x = sx * amount;
  scales.blur_y_per_flow_y = sy * amount;
  return scales;
}

// The straight sample path of one pixel: 2n - 1 points spaced (tx, ty) apart.
struct BlurPath {
  float length;  // L, in frame pixels
  int samples_per_half;  // n, the centre included
  float step_x;  // tx
  float step_y;  // ty
};

// Largest L*0.5 + 1 whose truncation still fits an int.
constexpr float kLargestSampleCountValue = 2147483520.0f;  // largest float below 2^31

// Derives L, n and (tx, ty) from the blur vector (dx, dy). Returns false when the
// vector is not finite or so long that n does not fit an int: such a pixel keeps
// its copied source value.
inline bool MakeBlurPath(float dx, float dy, BlurPath* path) {
  const float length = std::sqrt(dx * dx + dy * dy);
  const float count_value = length * 0.5f + 1.0f;
  // Also false for NaN and infinity.
  if (!(count_value <= kLargestSampleCountValue)) return false;
  int n = static_cast<int>(count_value);
  if (n < 2) n = 2;
  const float steps = static_cast<float>(n - 1);
  path->length = length;
  path->samples_per_half = n;
  path->step_x = dx * 0.5f / steps;
  path->step_y = dy * 0.5f / steps;
  return true;
}

// Low quality leaves a pixel whose vector is shorter than one frame pixel (L
// truncated toward zero below 1; L is finite and not negative here).
inline bool MovesLessThanOnePixel(float length) { return length < 1.0f; }

// The low eight bits of (total + 0.5) truncated toward zero. Totals are averages
// of bytes, never negative; a value beyond the int64 range stores 0.
inline uint8_t StoreAverage(float total) {
  const float rounded = total + 0.5f;
  if (!(rounded >= 0.0f && rounded < 9.2233715e18f)) return 0;
  return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(rounded)) & 0xFFu);
}

// Averages the channel totals over the samples used and stores the four bytes.
// The totals are divided whenever any sample was used, whatever channel 0 holds:
// leaving them undivided would multiply the colour of a straight-alpha pixel of
// alpha 0 by the sample count.
inline void StoreAveragedPixel(float count, const float totals[4], uint8_t* pixel) {
  float scaled[4] = {totals[0], totals[1], totals[2], totals[3]};
  if (count > 0.0f) {
    const float inverse = 1.0f / count;
    for (int k = 0; k < 4; ++k) scaled[k] = scaled[k] * inverse;
  }
  for (int k = 0; k < 4; ++k) pixel[k] = StoreAverage(scaled[k]);
}
