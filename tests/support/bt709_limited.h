// BT.709 in limited range, as OBS describes such frames
// (video_format_get_parameters), for the OBS filter's tests and benchmark.
#pragma once

#include "obs/frame_planes.h"

inline YuvMatrix Bt709Limited() {
  YuvMatrix yuv;
  const float m[16] = {1.164384f, 0.0f,       1.792741f,  -0.972945f, 1.164384f,  -0.213249f,
                       -0.532909f, 0.301483f, 1.164384f,  2.112402f,  0.0f,       -1.133402f,
                       0.0f,       0.0f,      0.0f,       1.0f};
  for (int i = 0; i < 16; ++i) yuv.m[i] = m[i];
  for (int k = 0; k < 3; ++k) {
    yuv.range_min[k] = 16.0f / 255.0f;
    yuv.range_max[k] = (k == 0 ? 235.0f : 240.0f) / 255.0f;
  }
  return yuv;
}
