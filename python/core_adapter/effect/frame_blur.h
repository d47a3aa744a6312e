// Stand-in for the effect core's frame blur (see effect/frame_plan.h).
#pragma once

#include "effect/frame_plan.h"
#include "image/zo_image.h"

void BlurFrame(const FramePlan& plan, const ZoImage& input, const ZoImage& field, float amount,
               ZoImage& output);
