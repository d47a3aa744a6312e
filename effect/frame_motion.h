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
