/*
 * Turns each pixel's flow vector into a straight path, sums samples from the centre outward,
 * forward half first, and stores their average; an early return leaves the source value the driver
 * copied beforehand.
 */
#include "blur/motion_blur_reference.h"

#include "blur/motion_blur_math.h"
#include "blur/path_samples.h"

namespace {

void BlurPixelReference(const MotionBlurJob& job, int x, int y) {
  float dx, dy;
  BlurVectorAt(job, x, y, &dx, &dy);
  BlurPath path;
  if (!MakeBlurPath(dx, dy, &path)) return;
  if (!job.high_quality && MovesLessThanOnePixel(path.length)) return;

  const float start_x = PathCentre(job, x);
  const float start_y = PathCentre(job, y);
  SampleTotals totals;
  float px = start_x;
  float py = start_y;
  // Positions build up by repeated addition, so their rounding and the summing order are part of
  // the result.
  for (int k = 0; k < path.samples_per_half; ++k) {
    AddSample(job, px, py, &totals);
    px += path.step_x;
    py += path.step_y;
  }
  // Starting one step back counts the centre once: dx = 4, dy = 0 gives n = 3, offsets 0, 1, 2,
  // then -1, -2.
  px = start_x - path.step_x;
  py = start_y - path.step_y;
  for (int k = 0; k < path.samples_per_half - 1; ++k) {
    AddSample(job, px, py, &totals);
    px -= path.step_x;
    py -= path.step_y;
  }
  StoreAveragedPixel(totals.count, totals.channel, job.output->PixelAddress(x, y));
}

}  // namespace

void BlurSpanReference(const MotionBlurJob& job, int y, int x_begin, int x_end) {
  for (int x = x_begin; x < x_end; ++x) BlurPixelReference(job, x, y);
}

void ZoFlowMotionBlurReference(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                               float amount, int high_quality) {
  RunFlowMotionBlur(output, source, flow, amount, high_quality, BlurSpanReference);
}
