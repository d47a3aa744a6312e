/*
 * Binds the midpoint blur's span functions to RunFlowMotionBlur: the entry points pass on the same
 * image arguments and differ only in the span function and the finishing functor. The plain span
 * takes its pixels one at a time, and the fast span is handed it for runs the lanes cannot take.
 */
#include "blur/midpoint_blur.h"

#include <cstdint>

#include "blur/midpoint_blur_fast.h"
#include "blur/midpoint_pixel.h"

void BlurSpanMidpointReference(const MotionBlurJob& job, int y, int x_begin, int x_end) {
  for (int x = x_begin; x < x_end; ++x) {
    // x_end is excluded, so an empty range writes nothing.
    BlurPixelAlongMidpoints<AddSample, StoreAveragedPixel>(job, x, y);
  }
}

void ZoMidpointMotionBlur(ZoImage& output, const ZoImage& source, const ZoImage& flow, float amount,
                          int high_quality, const NeighbourFrames& neighbours) {
  RunFlowMotionBlur(output, source, flow, amount, high_quality, BlurSpanMidpointFast, nullptr,
                    neighbours);
}

void ZoMidpointMotionBlurReference(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                                   float amount, int high_quality,
                                   const NeighbourFrames& neighbours) {
  RunFlowMotionBlur(output, source, flow, amount, high_quality, BlurSpanMidpointReference, nullptr,
                    neighbours);
}

void ZoMidpointMotionBlurThenMap(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                                 float amount, int high_quality, PixelFunctor& finish,
                                 const NeighbourFrames& neighbours) {
  // Passed by address, so `finish` itself is used, not a copy made here.
  RunFlowMotionBlur(output, source, flow, amount, high_quality, BlurSpanMidpointFast, &finish,
                    neighbours);
}
