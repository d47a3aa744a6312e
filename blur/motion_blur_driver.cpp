#include "blur/motion_blur_driver.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "blur/motion_blur_input.h"
#include "image/parallel_split.h"
#include "image/progress.h"

namespace {

void MapWhole(ZoImage& output, PixelFunctor* finish) {
  if (finish != nullptr) output.MapInPlace(*finish);
}

}  // namespace

void RunFlowMotionBlur(ZoImage& output, const ZoImage& source, const ZoImage& flow, float amount,
                       int high_quality, MotionBlurRowFunction blur_row, PixelFunctor* finish) {
  if (!IsValidMotionBlurInput(output, source, flow)) {
    std::fputs("incorrect input for ZoFlowMotionBlur\n", stderr);
    MapWhole(output, finish);
    return;
  }
  if (amount == 0.0f) {
    output.CopyPartFrom(0, 0, source, 0, 0, source.width, source.height);
    MapWhole(output, finish);
    return;
  }

  // The path is symmetric, so a negative amount describes the same blur; taking
  // its magnitude also keeps the order of the samples, and so the bits.
  MotionBlurJob job;
  job.output = &output;
  job.source = &source;
  job.flow = &flow;
  job.scales = ComputeMotionBlurScales(source, flow, std::fabs(amount));
  job.high_quality = high_quality == 1;

  // Each row is copied from the source just before its blur, which reads only
  // the source and the flow and writes only that row: the bytes of a whole copy
  // first. A per-pixel finish maps the row while it is still in the cache.
  PixelFunctor* const row_finish = finish != nullptr && finish->IsPerPixel() ? finish : nullptr;
  const size_t row_bytes = static_cast<size_t>(source.width) * 4;
  const auto blur_rows = [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      uint8_t* row = output.PixelAddress(0, y);
      std::memcpy(row, source.PixelAddress(0, y), row_bytes);
      blur_row(job, y);
      if (row_finish != nullptr) row_finish->ApplyRow(row, row, output.width, 4, 4);
    }
  };

  // A pixel costs a few dozen samples; rows go to the threads in bands, each
  // row's progress reported before its band.
  const int height = source.height;
  ForEachRangeReportingProgress(
      height, 32 * static_cast<int64_t>(source.width),
      [&](int y) {
        if (height > 1) ReportProgress(static_cast<float>(y) / static_cast<float>(height - 1));
      },
      [&](int begin, int end, int) { blur_rows(begin, end); });
  ReportProgress(1.0f);
  if (row_finish == nullptr) MapWhole(output, finish);
}
