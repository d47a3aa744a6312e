// The refined look's blur: each pixel is the mean of n samples taken at the
// midpoints of n equal parts of its path, s = (i + 1/2) / n - 1/2 of the blur
// vector for i = 0 .. n - 1, centred on the pixel. n is the count the classic
// blur takes for a path of the same length (2 x samples_per_half - 1), so the
// cost per pixel is the classic one; the path's ends are never sampled, which
// makes the samples a box of exactly the vector's length rather than one part
// longer.
//
// Everything else is the classic blur's: the vector is the flow at the pixel
// scaled by the reduction and `amount`, samples are bilinear at high quality and
// the truncated pixel at low, low quality leaves pixels moving under one pixel,
// and the input test, the progress and the store are the same.
//
// A sample that falls off the frame is taken at the nearest point of the frame
// (ClampToFrame) rather than dropped: what a real shutter sees there comes from
// outside the frame, which the edge's own pixels stand for better than a path
// cut short, whose mean leans toward the frame's inside.
#pragma once

#include <cstdint>

#include "blur/motion_blur_driver.h"
#include "blur/motion_blur_math.h"
#include "image/zo_image.h"

void ZoMidpointMotionBlur(ZoImage& output, const ZoImage& source, const ZoImage& flow, float amount,
                          int high_quality);

// ZoMidpointMotionBlur, then output.MapInPlace(finish), row by row as
// ZoFlowMotionBlurThenMap does.
void ZoMidpointMotionBlurThenMap(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                                 float amount, int high_quality, PixelFunctor& finish);

// The same computed plainly, one sample at a time through the classic blur's
// sample helpers: it defines the bits that the fast ZoMidpointMotionBlur must match.
void ZoMidpointMotionBlurReference(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                                   float amount, int high_quality);
void BlurSpanMidpointReference(const MotionBlurJob& job, int y, int x_begin, int x_end);

// The samples of a path: the classic blur's count for the same length, 2n - 1
// (beyond the int range for the longest paths MakeBlurPath accepts).
inline int64_t MidpointSampleCount(const BlurPath& path) {
  return 2 * static_cast<int64_t>(path.samples_per_half) - 1;
}

// The part of the path between neighbouring samples, (dx, dy) / count, and half
// the count, from which every sample's place follows.
struct MidpointSteps {
  float x, y;
  float half_count;
};

inline MidpointSteps MidpointStepsOf(float dx, float dy, int64_t count) {
  const float parts = static_cast<float>(count);
  return MidpointSteps{dx / parts, dy / parts, parts * 0.5f};
}

// Sample `index` lies (index + 1/2 - count/2) steps from the pixel: the midpoint
// of the index-th of `count` equal parts of the path. The offsets are exact
// half-integers (for counts below 2^23), those of samples i and count - 1 - i
// opposite, so the path is symmetric about the pixel and the flow's sign
// convention does not change the result.
inline float MidpointOffset(int64_t index, const MidpointSteps& steps) {
  return static_cast<float>(index) + 0.5f - steps.half_count;
}

// A sample's coordinate held to [0, last]: the nearest place on the frame, whose
// bilinear sample (or truncated pixel) is the edge's. A NaN stays NaN, and the
// sample helpers' frame test drops it.
inline float ClampToFrame(float coordinate, float last) {
  return coordinate < 0.0f ? 0.0f : (coordinate > last ? last : coordinate);
}
