// Motion handed to the effect instead of measured (a render's vector pass, or
// a field the program wrote before), brought to the field a plan blurs along.
#pragma once

#include <string>

#include "effect/frame_plan.h"
#include "image/zo_image.h"

// Whether a given field of `width` x `height` can be brought to `plan`'s flow:
// at the flow's size (in the flow's reduced pixels, as the motion the program
// measures) or at the frame's size (in frame pixels).
bool GivenMotionFits(const FramePlan& plan, int width, int height);

// The sizes a given field may have for `plan`, for messages: "640x360 (the
// frame) or 320x180 (the flow)".
std::string GivenMotionSizes(const FramePlan& plan);

// `field` (plan.flow_width x plan.flow_height, 2 channels, ZoFloat) = `given`
// (2 channels, ZoFloat, of a size GivenMotionFits takes) times `scale`: a field
// at the flow's size as it is; one at the frame's size averaged over each
// reduction x reduction block of the frame that makes one flow pixel and divided
// by the reduction. Throws std::invalid_argument for images of another size or
// kind, the field untouched.
void BringGivenMotionToPlan(const FramePlan& plan, const ZoImage& given, float scale,
                            ZoImage& field);
