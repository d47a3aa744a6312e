// The fast spans of the midpoint blur: the flow of a run of pixels sampled and
// their paths planned in vector lanes, then the samples of several pixels taken
// at once, one pixel a lane (blur/path_runs.h, blur/path_lanes.h). Bit for bit
// the same as BlurSpanMidpointReference.
#pragma once

#include "blur/motion_blur_driver.h"

void BlurSpanMidpointFast(const MotionBlurJob& job, int y, int x_begin, int x_end);
