// Bilinear samples of a one-channel float image at any position, by the edge
// rule of image/bilinear_edge.h: positions beyond the image read its border, so
// a flow pointing outside never reads outside the buffer.
#pragma once

#include "flow/level_kernels.h"

inline float SampleFloatClamped(const FloatRows& rows, float x, float y) {
  return BlendTaps(rows, BilinearAxis(rows.width - 1).ClampedTapAt(x),
                   BilinearAxis(rows.height - 1).ClampedTapAt(y));
}

// True when (x, y) lies on the image, its far edges included.
inline bool InsideImage(const FloatRows& rows, float x, float y) {
  return 0.0f <= x && x <= static_cast<float>(rows.width - 1) && 0.0f <= y &&
         y <= static_cast<float>(rows.height - 1);
}
