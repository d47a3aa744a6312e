#include "blur/midpoint_blur.h"

#include <cstdint>

#include "blur/motion_blur_math.h"
#include "blur/path_samples.h"

namespace {

void BlurPixelMidpoint(const MotionBlurJob& job, int x, int y) {
  float dx, dy;
  BlurVectorAt(job, x, y, &dx, &dy);
  BlurPath path;
  if (!MakeBlurPath(dx, dy, &path)) return;
  if (!job.high_quality && MovesLessThanOnePixel(path.length)) return;

  // 2n - 1 may pass the int range for the longest paths MakeBlurPath accepts.
  const int64_t count = 2 * static_cast<int64_t>(path.samples_per_half) - 1;
  const float centre_x = PathCentre(job, x);
  const float centre_y = PathCentre(job, y);
  SampleTotals totals;
  for (int64_t i = 0; i < count; ++i) {
    const float s = MidpointFraction(i, count);
    AddSample(job, centre_x + s * dx, centre_y + s * dy, &totals);
  }
  StoreAveragedPixel(totals.count, totals.channel, job.output->PixelAddress(x, y));
}

}  // namespace

float MidpointFraction(int64_t index, int64_t count) {
  return (static_cast<float>(index) + 0.5f) / static_cast<float>(count) - 0.5f;
}

void BlurRowMidpoint(const MotionBlurJob& job, int y) {
  for (int x = 0; x < job.source->width; ++x) BlurPixelMidpoint(job, x, y);
}

void ZoMidpointMotionBlur(ZoImage& output, const ZoImage& source, const ZoImage& flow, float amount,
                          int high_quality) {
  RunFlowMotionBlur(output, source, flow, amount, high_quality, BlurRowMidpoint);
}

void ZoMidpointMotionBlurThenMap(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                                 float amount, int high_quality, PixelFunctor& finish) {
  RunFlowMotionBlur(output, source, flow, amount, high_quality, BlurRowMidpoint, &finish);
}
