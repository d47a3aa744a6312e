#pragma once

#include "image/zo_image.h"

// Writes `output` as `source` averaged along each pixel's flow vector, scaled to
// frame pixels and by `amount`. `high_quality` exactly 1 selects bilinear source
// samples; any other value nearest samples, pixels moving under one pixel kept.
void ZoFlowMotionBlur(ZoImage& output, const ZoImage& source, const ZoImage& flow, float amount,
                      int high_quality);

// ZoFlowMotionBlur, then output.MapInPlace(finish), in one pass: each row is
// copied, blurred and mapped while it is at hand. The same bytes as the two
// calls one after the other.
void ZoFlowMotionBlurThenMap(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                             float amount, int high_quality, PixelFunctor& finish);

// Bilinear sample of a 4-channel 8-bit image at (x, y); positions on or beyond
// the last column or row read exactly that column or row.
void SampleBilinear4UChar(const ZoImage& image, float x, float y, int max_x, int max_y,
                          float* result);
