#include "blur/midpoint_blur_deep.h"

void BlurSpanMidpointDeepFast(const MotionBlurJob& job, int y, int x_begin, int x_end) {
  BlurSpanMidpointDeepReference(job, y, x_begin, x_end);
}
