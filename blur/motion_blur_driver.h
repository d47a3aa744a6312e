// The frame loop of the flow motion blur, shared by its fast and reference paths:
// input test, the copy of the source, the amount-0 shortcut, rows with progress,
// tiles that keep the source a tile reads in the cache, and an optional
// per-pixel map of the result.
#pragma once

#include "blur/motion_blur_math.h"
#include "image/zo_image.h"

// The frames before and after the one blurred, in the source's form and of its
// size and kind, for a blur that takes what falls off the frame from them
// (blur/midpoint_blur.h); null where there is none.
struct NeighbourFrames {
  const ZoImage* previous = nullptr;
  const ZoImage* next = nullptr;
};

// Everything one row of the blur needs.
struct MotionBlurJob {
  ZoImage* output;
  const ZoImage* source;
  const ZoImage* flow;
  MotionBlurScales scales;
  bool high_quality;
  NeighbourFrames neighbours;
  // From a blur vector to the motion of one frame: 1 / |amount|.
  float motion_per_blur = 1.0f;
};

// Writes the blurred pixels x_begin .. x_end - 1 of logical row y into the job's
// output; pixels it leaves alone keep the copied source value.
typedef void (*MotionBlurSpanFunction)(const MotionBlurJob& job, int y, int x_begin, int x_end);

// With `finish`, the output is then mapped in place by it, as output.MapInPlace
// would; a per-pixel finish is applied to each row right after its blur. A
// neighbour that is not an image the blur could take as its source (another
// size or kind, or memory shared with the output) is left out.
void RunFlowMotionBlur(ZoImage& output, const ZoImage& source, const ZoImage& flow, float amount,
                       int high_quality, MotionBlurSpanFunction blur_span,
                       PixelFunctor* finish = nullptr,
                       const NeighbourFrames& neighbours = NeighbourFrames());

// The same frame loop for deep frames (4-channel ZoFloat source and output),
// checked by IsValidDeepMotionBlurInput.
void RunDeepFlowMotionBlur(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                           float amount, int high_quality, MotionBlurSpanFunction blur_span,
                           const NeighbourFrames& neighbours = NeighbourFrames());
