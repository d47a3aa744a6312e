#include "blur/motion_blur_driver.h"

#include <cmath>
#include <cstdio>

#include "blur/motion_blur_input.h"
#include "image/parallel_split.h"
#include "image/progress.h"

void RunFlowMotionBlur(ZoImage& output, const ZoImage& source, const ZoImage& flow, float amount,
                       int high_quality, MotionBlurRowFunction blur_row) {
  if (!IsValidMotionBlurInput(output, source, flow)) {
    std::fputs("incorrect input for ZoFlowMotionBlur\n", stderr);
    return;
  }
  output.CopyPartFrom(0, 0, source, 0, 0, source.width, source.height);
  if (amount == 0.0f) return;

  // The path is symmetric, so a negative amount describes the same blur; taking
  // its magnitude also keeps the order of the samples, and so the bits.
  MotionBlurJob job;
  job.output = &output;
  job.source = &source;
  job.flow = &flow;
  job.scales = ComputeMotionBlurScales(source, flow, std::fabs(amount));
  job.high_quality = high_quality == 1;

  // A pixel costs a few dozen samples; rows go to the threads in bands, each
  // row's progress reported before its band.
  const int height = source.height;
  ForEachRangeReportingProgress(
      height, 32 * static_cast<int64_t>(source.width),
      [&](int y) {
        if (height > 1) ReportProgress(static_cast<float>(y) / static_cast<float>(height - 1));
      },
      [&](int begin, int end, int) {
        for (int y = begin; y < end; ++y) blur_row(job, y);
      });
  ReportProgress(1.0f);
}
