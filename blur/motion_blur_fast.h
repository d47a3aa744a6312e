// The fast rows of ZoFlowMotionBlur: direct reads of the flow floats and source
// bytes, inlined bilinear sampling, and an early end of a half path once it has
// left the frame for good. Bit for bit the same as BlurRowReference.
#pragma once

#include "blur/motion_blur_driver.h"

void BlurRowFast(const MotionBlurJob& job, int y);
