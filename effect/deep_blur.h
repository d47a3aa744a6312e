// The refined look's blur of a frame at depth, and in linear light: the frame
// converted to premultiplied float (decoded to linear light when asked), blurred
// by the deep midpoint blur (blur/midpoint_blur_deep.h), converted back.
#pragma once

#include "blur/motion_blur_driver.h"
#include "effect/frame_plan.h"
#include "effect/linear_light.h"
#include "image/zo_image.h"

// How the blur treats the frame's values.
struct DeepBlurLight {
  bool linear = false;                  // average in linear light
  Transfer transfer = Transfer::kSrgb;  // what the frame's values encode
};

// `output` = `input` blurred along `field` by `amount`. Either both are deep
// frames (effect/deep_frame.h) or both 8-bit host frames (converted to deep and
// back, rounded to 8 bits at the end), plan.width x plan.height; the field is
// plan.flow_width x plan.flow_height, 2-channel ZoFloat. Colour is premultiplied
// by alpha around the blur (in linear light when `light.linear`). Throws
// std::invalid_argument for images of another size or kind, the output
// untouched; ZoErr / std::bad_alloc when there is no memory.
//
// For an 8-bit input, what falls off the frame is taken from `neighbours`
// (blur/midpoint_blur.h): the frames before and after, 8-bit host frames of the
// plan's size (one of another size or kind is left out). A deep input takes no
// neighbours: the stream holds only their 8-bit motion frames, whose values
// stop at 1, so its samples off the frame are held to the edge.
void BlurFrameDeep(const FramePlan& plan, const ZoImage& input, const ZoImage& field,
                   float amount, const DeepBlurLight& light, ZoImage& output,
                   const NeighbourFrames& neighbours = NeighbourFrames());
