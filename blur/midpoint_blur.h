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
// samples outside the frame are dropped, and the input test, the progress and
// the store are the same.
#pragma once

#include <cstdint>

#include "blur/motion_blur_driver.h"
#include "image/zo_image.h"

void ZoMidpointMotionBlur(ZoImage& output, const ZoImage& source, const ZoImage& flow, float amount,
                          int high_quality);

// ZoMidpointMotionBlur, then output.MapInPlace(finish), row by row as
// ZoFlowMotionBlurThenMap does.
void ZoMidpointMotionBlurThenMap(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                                 float amount, int high_quality, PixelFunctor& finish);

// One row of the midpoint blur, one sample at a time.
void BlurRowMidpoint(const MotionBlurJob& job, int y);

// Where sample `index` of `count` lies along the path, as a fraction of the blur
// vector from -1/2 to 1/2: (index + 1/2) / count - 1/2.
float MidpointFraction(int64_t index, int64_t count);
