// The per-sample steps of the deep midpoint blur's plain path: a deep frame's
// pixel read as four floats, its bilinear sample by the edge rule of
// image/bilinear_edge.h, and the samples of a path added up. The fast path's
// lanes (blur/deep_path_lanes.h) repeat these operations in this order.
#pragma once

#include <cstddef>
#include <cstring>

#include "blur/interpolation.h"
#include "blur/path_samples.h"
#include "image/bilinear_edge.h"
#include "image/zo_image.h"

// The four floats of a deep frame's pixel (x, y), which lies in the frame.
inline void ReadDeepPixel(const ZoImage& source, int x, int y, float value[4]) {
  std::memcpy(value, source.PixelAddress(x, y), 4 * sizeof(float));
}

// The bilinear sample of a deep frame at (x, y), 0 <= x < width, 0 <= y < height.
inline void SampleBilinearDeep(const ZoImage& source, float x, float y, float value[4]) {
  const BilinearTap column = BilinearAxis(source.max_x).TapAt(x);
  const BilinearTap row = BilinearAxis(source.max_y).TapAt(y);
  float p[4], right[4], below[4], lower_right[4];
  ReadDeepPixel(source, column.first, row.first, p);
  ReadDeepPixel(source, column.first + column.step, row.first, right);
  ReadDeepPixel(source, column.first, row.first + row.step, below);
  ReadDeepPixel(source, column.first + column.step, row.first + row.step, lower_right);
  for (int k = 0; k < 4; ++k) {
    value[k] =
        InterpolateBilinear(p[k], right[k], below[k], lower_right[k], column.weight, row.weight);
  }
}

// AddSample of blur/path_samples.h for a deep frame: the same frame tests, the
// values added as they are.
inline void AddDeepSample(const MotionBlurJob& job, float px, float py, SampleTotals* totals) {
  const ZoImage& source = *job.source;
  float value[4];
  if (job.high_quality) {
    if (!(px >= 0.0f && px < static_cast<float>(source.width) && py >= 0.0f &&
          py < static_cast<float>(source.height))) {
      return;
    }
    SampleBilinearDeep(source, px, py, value);
  } else {
    if (!(px > -1.0f && px < static_cast<float>(source.width) && py > -1.0f &&
          py < static_cast<float>(source.height))) {
      return;
    }
    ReadDeepPixel(source, static_cast<int>(px), static_cast<int>(py), value);
  }
  totals->count += 1.0f;
  for (int k = 0; k < 4; ++k) totals->channel[k] += value[k];
}

// The mean of each channel over the samples used: total / count, unrounded.
// As StoreAveragedPixel, totals with no sample used are stored undivided (0).
inline void StoreDeepMean(float count, const float totals[4], uint8_t* pixel) {
  float mean[4] = {totals[0], totals[1], totals[2], totals[3]};
  if (count > 0.0f) {
    for (int k = 0; k < 4; ++k) mean[k] = totals[k] / count;
  }
  std::memcpy(pixel, mean, sizeof mean);
}
