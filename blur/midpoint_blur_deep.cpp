/*
 * Runs the 8-bit reference's per-pixel midpoint walk with deep helpers for adding and storing
 * samples, and passes either that plain span or the fast one to RunDeepFlowMotionBlur.
 */
#include "blur/midpoint_blur_deep.h"

#include <cstdint>

#include "blur/deep_samples.h"
#include "blur/midpoint_pixel.h"

void BlurSpanMidpointDeepReference(const MotionBlurJob& job, int y, int x_begin, int x_end) {
  for (int x = x_begin; x < x_end; ++x) {
    // The walk is one template shared with BlurSpanMidpointReference, so a change to its sample
    // places or counts alters both references.
    BlurPixelAlongMidpoints<AddDeepSample, StoreDeepMean>(job, x, y);
  }
}

void ZoMidpointMotionBlurDeep(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                              float amount, int high_quality, const NeighbourFrames& neighbours) {
  RunDeepFlowMotionBlur(output, source, flow, amount, high_quality, BlurSpanMidpointDeepFast,
                        neighbours);
}

void ZoMidpointMotionBlurDeepReference(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                                       float amount, int high_quality,
                                       const NeighbourFrames& neighbours) {
  RunDeepFlowMotionBlur(output, source, flow, amount, high_quality,
                        BlurSpanMidpointDeepReference, neighbours);
}
