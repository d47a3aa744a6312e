// The host's layers (PF_LayerDef) as the render sees them: outside input, checked
// before use; and the host times the render checks them out at.
#pragma once

#include <cstdint>

#include "image/zo_image.h"
#include "sdk/effect_api.h"

// A frame has pixels, a size of at least 1 x 1 and rows of at least width x 4 bytes.
bool IsUsableFrame(const PF_LayerDef& frame);

// The frame as a borrowed 4-channel 8-bit top-down image; empty when unusable.
ZoImage WrapHostFrame(const PF_LayerDef& frame);

// current - step, kept inside the 32-bit range of host times.
int32_t TimeBefore(int32_t current_time, int32_t time_step);

// The host time of the frame the motion is measured against (ComparisonTime),
// kept inside the 32-bit range of host times.
int32_t ComparisonFrameTime(int32_t current_time, int32_t time_step);
