// The flow motion blur computed plainly, one sample at a time through
// SampleBilinear, SampleBilinear4UChar and the element reader, exactly as the
// algorithm reads. It defines the bits that the fast ZoFlowMotionBlur must match.
#pragma once

#include "blur/motion_blur_driver.h"
#include "image/zo_image.h"

void ZoFlowMotionBlurReference(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                               float amount, int high_quality);

void BlurSpanReference(const MotionBlurJob& job, int y, int x_begin, int x_end);
