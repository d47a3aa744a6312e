// The Python module's calls into the effect core, free of Python: the core's
// motion session takes the core's lock itself, so the callers release the
// interpreter lock around them. Memory exhaustion in the core comes out as
// std::bad_alloc.
#pragma once

#include <vector>

#include "effect/frame_plan.h"
#include "effect/motion_sequence.h"
#include "python/host_pixels.h"

struct BlurSettings {
  float amount = 1.0f;  // as the render blurs with: through the host's 16.16 fixed value
  bool high_quality = true;
};

// "Amount of Blur" as a render receives it from a host.
float HostAmount(double amount);

// `current` blurred along the motion from `motion_previous` to `motion_current`
// (both sized freely: a smaller motion frame counts as transparent outside its
// bounds). Unblurred when the amount is 0 or the frame is too small for a flow
// field of 2 x 2.
HostPixels BlurOne(const BlurSettings& settings, const HostPixels& current,
                   const HostPixels& motion_current, const HostPixels& motion_previous);

// The flow field of `current` against `previous` as (u, v) floats, rows top to
// bottom, at the reduced size of `current`; all zero without a usable field.
struct FlowValues {
  int width = 0;
  int height = 0;
  std::vector<float> uv;
};
FlowValues MeasureOne(bool high_quality, const HostPixels& current, const HostPixels& previous);

// A sequence rendered frame by frame with one motion session and each frame's
// grey image made once: the two latest frames are held, the newest one is
// measured against the one before (and the first against the second). A call
// that runs out of memory drops the held frames: the sequence starts afresh.
// One thread at a time: the caller keeps calls apart.
class SequenceBlur {
 public:
  explicit SequenceBlur(const BlurSettings& settings);

  // Takes `frame` as the newest; it must have the size of the frames before it.
  void Push(HostPixels frame);
  // The newest frame blurred against the one before; the older frame blurred
  // against the newest; the only frame so far, unblurred.
  HostPixels RenderNewest();
  HostPixels RenderOlder();
  HostPixels RenderOnly();

 private:
  // The session holds the newest frame's grey as the current one and the older
  // frame's as the previous one.
  HostPixels RenderAgainst(const HostPixels& frame, GreyRole role, GreyRole against,
                           FieldRole field);
  void DropHeld();

  const BlurSettings settings_;
  FramePlan plan_;
  MotionSequence motion_;
  HostPixels newest_;
  HostPixels older_;
  int held_count_ = 0;
};
