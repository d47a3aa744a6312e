// The fast rows of the midpoint blur: the flow read as floats, the source bytes
// read directly and interpolated four channels at once. Bit for bit the same as
// BlurRowMidpointReference.
#pragma once

#include "blur/motion_blur_driver.h"

void BlurRowMidpointFast(const MotionBlurJob& job, int y);
