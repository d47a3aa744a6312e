#include "blur/motion_blur_reference.h"

#include "blur/flow_motion_blur.h"
#include "blur/flow_sampling.h"
#include "blur/motion_blur_math.h"

namespace {

struct SampleTotals {
  float count = 0.0f;
  float channel[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

void AddSampleHighQuality(const ZoImage& source, float px, float py, SampleTotals* totals) {
  if (!(px >= 0.0f && px < static_cast<float>(source.width) && py >= 0.0f &&
        py < static_cast<float>(source.height))) {
    return;
  }
  float value[4];
  SampleBilinear4UChar(source, px, py, source.max_x, source.max_y, value);
  totals->count += 1.0f;
  for (int k = 0; k < 4; ++k) totals->channel[k] += value[k];
}

void AddSampleLowQuality(const ZoImage& source, float px, float py, SampleTotals* totals) {
  // 0 <= trunc(px) < width, tested on the float so that no conversion overflows.
  if (!(px > -1.0f && px < static_cast<float>(source.width) && py > -1.0f &&
        py < static_cast<float>(source.height))) {
    return;
  }
  const uint8_t* pixel = source.PixelAddress(static_cast<int>(px), static_cast<int>(py));
  totals->count += 1.0f;
  for (int k = 0; k < 4; ++k) totals->channel[k] += static_cast<float>(pixel[k]);
}

void AddSample(const MotionBlurJob& job, float px, float py, SampleTotals* totals) {
  if (job.high_quality) {
    AddSampleHighQuality(*job.source, px, py, totals);
  } else {
    AddSampleLowQuality(*job.source, px, py, totals);
  }
}

void BlurPixelReference(const MotionBlurJob& job, int x, int y) {
  const float fx = static_cast<float>(x) * job.scales.flow_x_per_frame_x;
  const float fy = static_cast<float>(y) * job.scales.flow_y_per_frame_y;
  float uv[2];
  if (job.high_quality) {
    job.flow->SampleBilinear(fx, fy, uv);
  } else {
    SampleFlowThroughReader(*job.flow, fx, fy, uv);
  }
  const float dx = uv[0] * job.scales.blur_x_per_flow_x;
  const float dy = uv[1] * job.scales.blur_y_per_flow_y;
  BlurPath path;
  if (!MakeBlurPath(dx, dy, &path)) return;
  if (!job.high_quality && MovesLessThanOnePixel(path.length)) return;

  const float start_x = job.high_quality ? static_cast<float>(x) : static_cast<float>(x) + 0.5f;
  const float start_y = job.high_quality ? static_cast<float>(y) : static_cast<float>(y) + 0.5f;
  SampleTotals totals;
  float px = start_x;
  float py = start_y;
  for (int k = 0; k < path.samples_per_half; ++k) {
    AddSample(job, px, py, &totals);
    px += path.step_x;
    py += path.step_y;
  }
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
