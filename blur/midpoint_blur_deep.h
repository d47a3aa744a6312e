// The refined look's midpoint blur on deep frames: 4-channel float images
// (effect/deep_frame.h), each output channel the float mean of its samples,
// nothing rounded. The samples are the 8-bit midpoint blur's (blur/midpoint_blur.h):
// the same vector, the same count and places, the same clamping to the frame's
// edge or, given the neighbour frames (deep too), the same samples from them,
// bilinear at high quality and the truncated pixel at low, pixels moving
// under one pixel at low quality left as they are. Values above 1 or below 0
// are averaged as they are.
#pragma once

#include "blur/motion_blur_driver.h"
#include "image/zo_image.h"

// `output` = `source` blurred along `flow` (2-channel float, any size) scaled by
// `amount`; pixels without a path keep the source's value. `source` and `output`
// are non-empty 4-channel ZoFloat images of one size that share no memory;
// other input leaves the output as it was and says so on stderr, as the 8-bit
// blur does. An amount of 0 copies the source.
void ZoMidpointMotionBlurDeep(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                              float amount, int high_quality,
                              const NeighbourFrames& neighbours = NeighbourFrames());

// The same computed plainly, one sample at a time: it defines the bits the fast
// ZoMidpointMotionBlurDeep must match.
void ZoMidpointMotionBlurDeepReference(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                                       float amount, int high_quality,
                                       const NeighbourFrames& neighbours = NeighbourFrames());
void BlurSpanMidpointDeepReference(const MotionBlurJob& job, int y, int x_begin, int x_end);

// The fast spans (blur/midpoint_blur_deep_fast.cpp).
void BlurSpanMidpointDeepFast(const MotionBlurJob& job, int y, int x_begin, int x_end);
