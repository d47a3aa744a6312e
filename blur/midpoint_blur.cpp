#include "blur/midpoint_blur.h"

#include <cstdint>

#include "blur/midpoint_blur_fast.h"
#include "blur/motion_blur_math.h"
#include "blur/path_samples.h"

namespace {

void BlurPixelMidpoint(const MotionBlurJob& job, int x, int y) {
  float dx, dy;
  BlurVectorAt(job, x, y, &dx, &dy);
  BlurPath path;
  if (!MakeBlurPath(dx, dy, &path)) return;
  if (!job.high_quality && MovesLessThanOnePixel(path.length)) return;

  const int64_t count = MidpointSampleCount(path);
  const MidpointSteps steps = MidpointStepsOf(dx, dy, count);
  const float centre_x = PathCentre(job, x);
  const float centre_y = PathCentre(job, y);
  const float last_x = static_cast<float>(job.source->max_x);
  const float last_y = static_cast<float>(job.source->max_y);
  SampleTotals totals;
  for (int64_t i = 0; i < count; ++i) {
    const float offset = MidpointOffset(i, steps);
    AddSample(job, ClampToFrame(centre_x + offset * steps.x, last_x),
              ClampToFrame(centre_y + offset * steps.y, last_y), &totals);
  }
  StoreAveragedPixel(totals.count, totals.channel, job.output->PixelAddress(x, y));
}

}  // namespace

void BlurSpanMidpointReference(const MotionBlurJob& job, int y, int x_begin, int x_end) {
  for (int x = x_begin; x < x_end; ++x) BlurPixelMidpoint(job, x, y);
}

void ZoMidpointMotionBlur(ZoImage& output, const ZoImage& source, const ZoImage& flow, float amount,
                          int high_quality) {
  RunFlowMotionBlur(output, source, flow, amount, high_quality, BlurSpanMidpointFast);
}

void ZoMidpointMotionBlurReference(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                                   float amount, int high_quality) {
  RunFlowMotionBlur(output, source, flow, amount, high_quality, BlurSpanMidpointReference);
}

void ZoMidpointMotionBlurThenMap(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                                 float amount, int high_quality, PixelFunctor& finish) {
  RunFlowMotionBlur(output, source, flow, amount, high_quality, BlurSpanMidpointFast, &finish);
}
