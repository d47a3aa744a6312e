// The fast spans of ZoFlowMotionBlur: direct reads of the flow floats and source
// bytes, the paths of eight pixels walked at once in vector lanes, and an early
// end of a half path once it has left the frame for good. Bit for bit the same
// as BlurSpanReference.
#pragma once

#include "blur/motion_blur_driver.h"

void BlurSpanFast(const MotionBlurJob& job, int y, int x_begin, int x_end);
