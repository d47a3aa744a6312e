// The refined look's blur: each pixel is the mean of n samples taken at the
// midpoints of n equal parts of its path, s = (i + 1/2) / n - 1/2 of the blur
// vector for i = 0 .. n - 1, centred on the pixel. n is the count the classic
// blur takes for a path of the same length (2 x samples_per_half - 1), so the
// cost per pixel is the classic one; the path's ends are never sampled, which
// makes the samples a box of exactly the vector's length rather than one part
// longer.
//
// Everything else is the classic blur's: the vector is the flow at the pixel
// scaled by the reduction and `amount`, samples are bilinear at high quality and
// the truncated pixel at low, low quality leaves pixels moving under one pixel,
// and the input test, the progress and the store are the same.
//
// A sample that falls off the frame is taken at the nearest point of the frame
// (ClampToFrame) rather than dropped: what a real shutter sees there comes from
// outside the frame, which the edge's own pixels stand for better than a path
// cut short, whose mean leans toward the frame's inside.
//
// Given the frames before and after (NeighbourFrames), a sample off the frame
// is taken from the one on the side of its time instead, where what lies
// outside this frame has often come into view: the sample at offset s of the
// vector stands for the moment s x amount frames from the frame, so one past
// the middle (s > 0) comes from the frame after, one before it from the frame
// before, each at the sample's place moved by the motion of one frame to that
// frame's time (NeighbourPlace) and held to that frame. Without the neighbour of
// that side, the sample is held to this frame as above.
#pragma once

#include <cstdint>

#include "blur/motion_blur_driver.h"
#include "blur/motion_blur_math.h"
#include "image/zo_image.h"

// `neighbours` are in `source`'s form (premultiplied where it is), of its size
// and kind; one that is not is left out (RunFlowMotionBlur).
void ZoMidpointMotionBlur(ZoImage& output, const ZoImage& source, const ZoImage& flow, float amount,
                          int high_quality, const NeighbourFrames& neighbours = NeighbourFrames());

// ZoMidpointMotionBlur, then output.MapInPlace(finish), row by row as
// ZoFlowMotionBlurThenMap does.
void ZoMidpointMotionBlurThenMap(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                                 float amount, int high_quality, PixelFunctor& finish,
                                 const NeighbourFrames& neighbours = NeighbourFrames());

// The same computed plainly, one sample at a time through the classic blur's
// sample helpers: it defines the bits that the fast ZoMidpointMotionBlur must match.
void ZoMidpointMotionBlurReference(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                                   float amount, int high_quality,
                                   const NeighbourFrames& neighbours = NeighbourFrames());
void BlurSpanMidpointReference(const MotionBlurJob& job, int y, int x_begin, int x_end);

// The samples of a path: the classic blur's count for the same length, 2n - 1
// (beyond the int range for the longest paths MakeBlurPath accepts).
inline int64_t MidpointSampleCount(const BlurPath& path) {
  return 2 * static_cast<int64_t>(path.samples_per_half) - 1;
}

// The part of the path between neighbouring samples, (dx, dy) / count, and half
// the count, from which every sample's place follows.
struct MidpointSteps {
  float x, y;
  float half_count;
};

inline MidpointSteps MidpointStepsOf(float dx, float dy, int64_t count) {
  const float parts = static_cast<float>(count);
  return MidpointSteps{dx / parts, dy / parts, parts * 0.5f};
}

// Sample `index` lies (index + 1/2 - count/2) steps from the pixel: the midpoint
// of the index-th of `count` equal parts of the path. The offsets are exact
// half-integers (for counts below 2^23), those of samples i and count - 1 - i
// opposite, so the path is symmetric about the pixel and the flow's sign
// convention does not change the result.
inline float MidpointOffset(int64_t index, const MidpointSteps& steps) {
  return static_cast<float>(index) + 0.5f - steps.half_count;
}

// A sample's coordinate held to [0, last]: the nearest place on the frame, whose
// bilinear sample (or truncated pixel) is the edge's. A NaN stays NaN, and the
// sample helpers' frame test drops it.
inline float ClampToFrame(float coordinate, float last) {
  return coordinate < 0.0f ? 0.0f : (coordinate > last ? last : coordinate);
}

// Whether a sample point lies off the frame, on either axis: at high quality
// outside [0, last], where holding it to the frame would move it; at low
// quality where the pixel it truncates to lies outside (the frame test of the
// sample helpers; a point a fraction below 0 truncates to pixel 0). A NaN is
// not off, and the frame test drops it.
inline bool OffFrame(float px, float py, const ZoImage& frame, bool high_quality) {
  if (high_quality) {
    return px < 0.0f || px > static_cast<float>(frame.max_x) || py < 0.0f ||
           py > static_cast<float>(frame.max_y);
  }
  return px <= -1.0f || px >= static_cast<float>(frame.width) || py <= -1.0f ||
         py >= static_cast<float>(frame.height);
}

// The neighbour a sample at `offset` steps from the pixel is taken from once
// off the frame: the frame after for a positive offset, the frame before for a
// negative one, none for the pixel's own place.
inline const ZoImage* NeighbourOnSideOf(const NeighbourFrames& neighbours, float offset) {
  return offset > 0.0f ? neighbours.next : (offset < 0.0f ? neighbours.previous : nullptr);
}

// A point's place in the neighbour on its side: the motion of one frame,
// `shift` (the blur vector times motion_per_blur; it points to where the
// content was a frame before), subtracted for the frame after and added for
// the frame before.
inline float NeighbourPlace(float coordinate, float shift, float offset) {
  return offset > 0.0f ? coordinate - shift : coordinate + shift;
}
