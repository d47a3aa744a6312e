// Forward-backward consistency of two flows between the same two frames: where
// following a flow there and the other flow back does not return close to the
// start, the motion is not to be trusted (an occlusion, or a wrong match).
#pragma once

#include <cstdint>

#include "image/zo_image.h"

// The mask's values.
constexpr float kMotionTrusted = 0.0f;
constexpr float kMotionInconsistent = 1.0f;
constexpr float kMotionLeavesFrame = 2.0f;  // the flow points outside the other frame

// A pixel is inconsistent when |d|^2 > relative * (|f|^2 + |b|^2) + absolute,
// with f = there(x), b = back(x + f) and d = f + b.
struct ConsistencySettings {
  float relative = 0.01f;
  float absolute = 0.5f;
};

// Whether the motions (fu, fv) there and (bu, bv) back cancel within the
// settings' bound: |f + b|^2 <= relative * (|f|^2 + |b|^2) + absolute.
inline bool MotionsCancel(float fu, float fv, float bu, float bv,
                          const ConsistencySettings& settings) {
  const float du = fu + bu;
  const float dv = fv + bv;
  const float bound = settings.relative * (fu * fu + fv * fv + bu * bu + bv * bv) + settings.absolute;
  return du * du + dv * dv <= bound;
}

struct ConsistencyCount {
  int64_t pixels = 0;
  int64_t inconsistent = 0;
  int64_t leaving = 0;
  // The share of the frame's pixels whose motion is inconsistent.
  double UntrustedFraction() const {
    return pixels > 0 ? static_cast<double>(inconsistent) / static_cast<double>(pixels) : 0.0;
  }
};

// `there` points from frame A to frame B (A(x) ~ B(x + there(x))), `back` from B
// to A, both two float channels of one size; `mask` one float channel of that
// size. `back` is sampled bilinearly at x + there(x). Mismatched images are left
// alone and count nothing.
ConsistencyCount MarkInconsistentMotion(const ZoImage& there, const ZoImage& back, ZoImage& mask,
                                        const ConsistencySettings& settings = {});
