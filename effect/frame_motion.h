// The motion at a frame itself, from the flows measured against its neighbours.
#pragma once

#include "image/zo_image.h"

// Which neighbours a frame's motion was taken from.
enum class MotionSource { kBothNeighbours, kPreviousOnly, kNextOnly };

// `motion` = (b - f) / 2, where b is the field against the previous frame (the
// vector at a pixel points to where its content was one frame before) and f the
// field against the next frame: the motion per frame at the frame, in b's sense.
// b alone is the motion half a frame earlier. Where a neighbour is missing (null)
// the motion is the one field there is: b, or -f. Every field is a 2-channel
// ZoFloat image of `motion`'s size; throws std::invalid_argument otherwise or
// when both are null. Returns which neighbours were used.
MotionSource MotionAtFrame(const ZoImage* against_previous, const ZoImage* against_next,
                           ZoImage& motion);

// The motion at a frame with both neighbours, where one of them may not see the
// pixel: `backward_mask` is the consistency mask of b (flow/flow_consistency.h,
// checked against the previous frame's flow to this one). Where b is trusted
// and f cancels it (the motion per frame the same both ways, within the check's
// bound), m = (b - f) / 2; where b is trusted and f does not (the pixel is
// covered in the next frame, f matched something else), m = b; where b is not
// trusted (the pixel was hidden, or outside, in the previous frame), m = -f.
// Images as MotionAtFrame's, the mask one float channel of that size; throws
// std::invalid_argument otherwise.
void OcclusionAwareMotionAtFrame(const ZoImage& against_previous, const ZoImage& against_next,
                                 const ZoImage& backward_mask, ZoImage& motion);
