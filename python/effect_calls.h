// The Python module's calls into the effect core, free of Python: each takes the
// core's lock itself, so the callers release the interpreter lock around them.
// Memory exhaustion in the core comes out as std::bad_alloc.
#pragma once

#include <memory>
#include <vector>

#include "effect/frame_plan.h"
#include "python/host_pixels.h"

class MotionMeasurement;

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

// A sequence rendered frame by frame with one measurement object and each frame's
// grey image made once: the two latest frames are held, the newest one is
// measured against the one before (and the first against the second).
// One thread at a time: the caller keeps calls apart.
class SequenceBlur {
 public:
  explicit SequenceBlur(const BlurSettings& settings);
  ~SequenceBlur();

  // Takes `frame` as the newest; it must have the size of the frames before it.
  void Push(HostPixels frame);
  // The newest frame blurred against the one before; the older frame blurred
  // against the newest; the only frame so far, unblurred.
  HostPixels RenderNewest();
  HostPixels RenderOlder();
  HostPixels RenderOnly();

 private:
  struct Held {
    HostPixels pixels;
    std::unique_ptr<ZoImage> grey;
  };
  HostPixels RenderAgainst(const Held& current, const Held& previous);

  const BlurSettings settings_;
  FramePlan plan_;
  std::unique_ptr<MotionMeasurement> measurement_;
  std::unique_ptr<ZoImage> field_;  // made on the first render, kept for the next
  std::unique_ptr<ZoImage> spare_grey_;  // the grey of the frame that dropped out last
  Held newest_;
  Held older_;
  int held_count_ = 0;
};
