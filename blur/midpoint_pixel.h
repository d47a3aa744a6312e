// One pixel of the midpoint blur computed plainly, shared by the 8-bit and the
// deep plain paths, which differ only in how a sample is added and how the mean
// is stored: the samples at the midpoints of the pixel's path, each held to the
// frame (ClampToFrame) or, off it, taken from the job's neighbour on the side
// of its time (blur/midpoint_blur.h), added by `kAdd` and their mean stored by
// `kStore`.
#pragma once

#include <cstdint>

#include "blur/midpoint_blur.h"
#include "blur/motion_blur_math.h"
#include "blur/path_samples.h"

template <void (*kAdd)(const MotionBlurJob&, float, float, SampleTotals*),
          void (*kStore)(float, const float*, uint8_t*)>
inline void BlurPixelAlongMidpoints(const MotionBlurJob& job, int x, int y) {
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
  const float shift_x = dx * job.motion_per_blur;
  const float shift_y = dy * job.motion_per_blur;
  SampleTotals totals;
  for (int64_t i = 0; i < count; ++i) {
    const float offset = MidpointOffset(i, steps);
    const float px = centre_x + offset * steps.x;
    const float py = centre_y + offset * steps.y;
    const ZoImage* neighbour =
        OffFrame(px, py, *job.source, job.high_quality) ? NeighbourOnSideOf(job.neighbours, offset)
                                                         : nullptr;
    if (neighbour == nullptr) {
      kAdd(job, ClampToFrame(px, last_x), ClampToFrame(py, last_y), &totals);
      continue;
    }
    MotionBlurJob from_neighbour = job;
    from_neighbour.source = neighbour;
    kAdd(from_neighbour, ClampToFrame(NeighbourPlace(px, shift_x, offset), last_x),
         ClampToFrame(NeighbourPlace(py, shift_y, offset), last_y), &totals);
  }
  kStore(totals.count, totals.channel, job.output->PixelAddress(x, y));
}
