#include "blur/midpoint_blur_deep.h"

#include <cstdint>

#include "blur/deep_samples.h"
#include "blur/midpoint_blur.h"
#include "blur/motion_blur_math.h"
#include "blur/path_samples.h"

namespace {

void BlurDeepPixelMidpoint(const MotionBlurJob& job, int x, int y) {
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
    AddDeepSample(job, ClampToFrame(centre_x + offset * steps.x, last_x),
                  ClampToFrame(centre_y + offset * steps.y, last_y), &totals);
  }
  StoreDeepMean(totals.count, totals.channel, job.output->PixelAddress(x, y));
}

}  // namespace

void BlurSpanMidpointDeepReference(const MotionBlurJob& job, int y, int x_begin, int x_end) {
  for (int x = x_begin; x < x_end; ++x) BlurDeepPixelMidpoint(job, x, y);
}

void ZoMidpointMotionBlurDeep(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                              float amount, int high_quality) {
  RunDeepFlowMotionBlur(output, source, flow, amount, high_quality, BlurSpanMidpointDeepFast);
}

void ZoMidpointMotionBlurDeepReference(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                                       float amount, int high_quality) {
  RunDeepFlowMotionBlur(output, source, flow, amount, high_quality,
                        BlurSpanMidpointDeepReference);
}
