// The per-pixel steps that every plain blur kernel takes the same way: the blur
// vector of a frame pixel, where its path starts, and the samples it adds up.
// The classic reference and the midpoint kernel both sum through these, so they
// read the flow and the source, test the frame's edges and store alike.
#pragma once

#include "blur/flow_motion_blur.h"
#include "blur/flow_sampling.h"
#include "blur/motion_blur_driver.h"

// The count of samples used and one total per channel.
struct SampleTotals {
  float count = 0.0f;
  float channel[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// A bilinear sample, used when 0 <= p < size on both axes.
inline void AddSampleHighQuality(const ZoImage& source, float px, float py, SampleTotals* totals) {
  if (!(px >= 0.0f && px < static_cast<float>(source.width) && py >= 0.0f &&
        py < static_cast<float>(source.height))) {
    return;
  }
  float value[4];
  SampleBilinear4UChar(source, px, py, source.max_x, source.max_y, value);
  totals->count += 1.0f;
  for (int k = 0; k < 4; ++k) totals->channel[k] += value[k];
}

// The pixel the point truncates to, used when that pixel lies in the frame.
inline void AddSampleLowQuality(const ZoImage& source, float px, float py, SampleTotals* totals) {
  // 0 <= trunc(px) < width, tested on the float so that no conversion overflows.
  if (!(px > -1.0f && px < static_cast<float>(source.width) && py > -1.0f &&
        py < static_cast<float>(source.height))) {
    return;
  }
  const uint8_t* pixel = source.PixelAddress(static_cast<int>(px), static_cast<int>(py));
  totals->count += 1.0f;
  for (int k = 0; k < 4; ++k) totals->channel[k] += static_cast<float>(pixel[k]);
}

inline void AddSample(const MotionBlurJob& job, float px, float py, SampleTotals* totals) {
  if (job.high_quality) {
    AddSampleHighQuality(*job.source, px, py, totals);
  } else {
    AddSampleLowQuality(*job.source, px, py, totals);
  }
}

// The blur vector (dx, dy) of frame pixel (x, y) in frame pixels: the flow sampled
// at the pixel's flow position (through SampleBilinear at high quality, through
// the element reader at low), scaled by the job's factors.
inline void BlurVectorAt(const MotionBlurJob& job, int x, int y, float* dx, float* dy) {
  const float fx = static_cast<float>(x) * job.scales.flow_x_per_frame_x;
  const float fy = static_cast<float>(y) * job.scales.flow_y_per_frame_y;
  float uv[2];
  if (job.high_quality) {
    job.flow->SampleBilinear(fx, fy, uv);
  } else {
    SampleFlowThroughReader(*job.flow, fx, fy, uv);
  }
  *dx = uv[0] * job.scales.blur_x_per_flow_x;
  *dy = uv[1] * job.scales.blur_y_per_flow_y;
}

// The centre of a pixel's path: the pixel's position at high quality, the middle
// of its square at low quality (whose samples truncate).
inline float PathCentre(const MotionBlurJob& job, int coordinate) {
  return job.high_quality ? static_cast<float>(coordinate) : static_cast<float>(coordinate) + 0.5f;
}
