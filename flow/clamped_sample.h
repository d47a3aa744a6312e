// Bilinear samples of a one-channel float image at any position, by the edge
// rule of image/bilinear_edge.h: positions beyond the image read its border, so
// a flow pointing outside never reads outside the buffer.
#pragma once

#include "flow/level_kernels.h"

inline float SampleFloatClamped(const FloatRows& rows, float x, float y) {
  const BilinearTap column = BilinearAxis(rows.width - 1).ClampedTapAt(x);
  const BilinearTap row = BilinearAxis(rows.height - 1).ClampedTapAt(y);
  const float* row0 = rows.Row(row.first);
  const float* row1 = rows.Row(row.first + row.step);
  const float tl = row0[column.first];
  const float tr = row0[column.first + column.step];
  const float bl = row1[column.first];
  const float br = row1[column.first + column.step];
  const float top = tl + column.weight * (tr - tl);
  const float bottom = bl + column.weight * (br - bl);
  return top + row.weight * (bottom - top);
}

// True when (x, y) lies on the image, its far edges included.
inline bool InsideImage(const FloatRows& rows, float x, float y) {
  return 0.0f <= x && x <= static_cast<float>(rows.width - 1) && 0.0f <= y &&
         y <= static_cast<float>(rows.height - 1);
}
