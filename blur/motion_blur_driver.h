// The frame loop of the flow motion blur, shared by its fast and reference paths:
// input test, the copy of the source, the amount-0 shortcut, rows with progress,
// tiles that keep the source a tile reads in the cache, and an optional
// per-pixel map of the result.
#pragma once

#include "blur/motion_blur_math.h"
#include "image/zo_image.h"

// Everything one row of the blur needs.
struct MotionBlurJob {
  ZoImage* output;
  const ZoImage* source;
  const ZoImage* flow;
  MotionBlurScales scales;
  bool high_quality;
};

// Writes the blurred pixels x_begin .. x_end - 1 of logical row y into the job's
// output; pixels it leaves alone keep the copied source value.
typedef void (*MotionBlurSpanFunction)(const MotionBlurJob& job, int y, int x_begin, int x_end);

// With `finish`, the output is then mapped in place by it, as output.MapInPlace
// would; a per-pixel finish is applied to each row right after its blur.
void RunFlowMotionBlur(ZoImage& output, const ZoImage& source, const ZoImage& flow, float amount,
                       int high_quality, MotionBlurSpanFunction blur_span,
                       PixelFunctor* finish = nullptr);

// The same frame loop for deep frames (4-channel ZoFloat source and output),
// checked by IsValidDeepMotionBlurInput.
void RunDeepFlowMotionBlur(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                           float amount, int high_quality, MotionBlurSpanFunction blur_span);
