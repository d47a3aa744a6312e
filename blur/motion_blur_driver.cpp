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

// Rows go through the blur in tiles of kTileRows rows by kTileColumns columns.
// A tile's paths read a window of the source not much larger than the tile
// (its size grown by the vector lengths), which stays in the first-level cache
// from one row of the tile to the next, where the source rows under a whole
// frame row of long paths would not.
constexpr int kTileRows = 16;
constexpr int kTileColumns = 128;

// The blur of images the caller has checked: 4 channels of one element type,
// `source` and `output` of one size.
void RunCheckedBlur(ZoImage& output, const ZoImage& source, const ZoImage& flow, float amount,
                    int high_quality, MotionBlurSpanFunction blur_span, PixelFunctor* finish,
                    const NeighbourFrames& neighbours) {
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
  job.neighbours = neighbours;
  job.motion_per_blur = 1.0f / std::fabs(amount);

  // Each row is copied from the source just before its blur, which reads only
  // the source and the flow and writes only that row: the bytes of a whole copy
  // first. A per-pixel finish maps the rows while they are still in the cache.
  PixelFunctor* const row_finish = finish != nullptr && finish->IsPerPixel() ? finish : nullptr;
  const size_t row_bytes = static_cast<size_t>(source.width) * source.pixel_stride;
  const int width = source.width;
  const auto blur_tile_rows = [&](int begin, int end) {
    for (int y = begin; y < end; ++y)
      std::memcpy(output.PixelAddress(0, y), source.PixelAddress(0, y), row_bytes);
    for (int x = 0; x < width; x += kTileColumns) {
      const int x_end = width - x < kTileColumns ? width : x + kTileColumns;
      for (int y = begin; y < end; ++y) blur_span(job, y, x, x_end);
    }
    if (row_finish == nullptr) return;
    for (int y = begin; y < end; ++y) {
      uint8_t* row = output.PixelAddress(0, y);
      row_finish->ApplyRow(row, row, output.width, output.pixel_stride, output.pixel_stride);
    }
  };
  const auto blur_rows = [&](int begin, int end) {
    for (int y = begin; y < end; y += kTileRows)
      blur_tile_rows(y, end - y < kTileRows ? end : y + kTileRows);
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

typedef bool (*InputTest)(const ZoImage& output, const ZoImage& source, const ZoImage& flow);

// The neighbours the blur can read as it reads the source (`valid` as for the
// source); the others left out.
NeighbourFrames UsableNeighbours(const NeighbourFrames& neighbours, const ZoImage& output,
                                 const ZoImage& flow, InputTest valid) {
  const auto usable = [&](const ZoImage* neighbour) -> const ZoImage* {
    return neighbour != nullptr && valid(output, *neighbour, flow) ? neighbour : nullptr;
  };
  NeighbourFrames frames;
  frames.previous = usable(neighbours.previous);
  frames.next = usable(neighbours.next);
  return frames;
}

}  // namespace

void RunFlowMotionBlur(ZoImage& output, const ZoImage& source, const ZoImage& flow, float amount,
                       int high_quality, MotionBlurSpanFunction blur_span, PixelFunctor* finish,
                       const NeighbourFrames& neighbours) {
  if (!IsValidMotionBlurInput(output, source, flow)) {
    std::fputs("incorrect input for ZoFlowMotionBlur\n", stderr);
    MapWhole(output, finish);
    return;
  }
  RunCheckedBlur(output, source, flow, amount, high_quality, blur_span, finish,
                 UsableNeighbours(neighbours, output, flow, IsValidMotionBlurInput));
}

void RunDeepFlowMotionBlur(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                           float amount, int high_quality, MotionBlurSpanFunction blur_span,
                           const NeighbourFrames& neighbours) {
  if (!IsValidDeepMotionBlurInput(output, source, flow)) {
    std::fputs("incorrect input for ZoMidpointMotionBlurDeep\n", stderr);
    return;
  }
  RunCheckedBlur(output, source, flow, amount, high_quality, blur_span, nullptr,
                 UsableNeighbours(neighbours, output, flow, IsValidDeepMotionBlurInput));
}
