// The Python module's calls into the effect core, free of Python: the core's
// motion session takes the core's lock itself, so the callers release the
// interpreter lock around them. Memory exhaustion in the core comes out as
// std::bad_alloc.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "effect/frame_plan.h"
#include "effect/blur_look.h"
#include "python/host_pixels.h"

class MotionStream;

struct BlurSettings {
  float amount = 1.0f;  // as the render blurs with: through the host's 16.16 fixed value
  bool high_quality = true;
  BlurLook look = BlurLook::kClassic;
};

// "Amount of Blur" as a render receives it from a host.
float HostAmount(double amount);

// One frame blurred in `settings.look` as a short stream: `current` blurred
// along the motion at `motion_current`, measured against `motion_previous` and
// `motion_next` (null: absent) as far as the look measures against them (all
// sized freely: a smaller motion frame counts as transparent outside its
// bounds). Unblurred when the amount is 0, the frame is too small for a flow
// field of 2 x 2, or there is no neighbour the look can measure against.
HostPixels BlurOne(const BlurSettings& settings, const HostPixels& current,
                   const HostPixels& motion_current, const HostPixels* motion_previous,
                   const HostPixels* motion_next);

// The field `look` blurs `current` along (the flow against `previous`, or the
// motion at `current` from `previous` and `next`) as (u, v) floats, rows top
// to bottom, at the reduced size of `current`; all zero without a usable field.
struct FlowValues {
  int width = 0;
  int height = 0;
  std::vector<float> uv;
};
FlowValues MeasureOne(bool high_quality, BlurLook look, const HostPixels& current,
                      const HostPixels* previous, const HostPixels* next);

// A sequence rendered through one motion stream (effect/motion_stream.h): the
// frames are pushed in order and each is rendered when the look has what it
// needs (Ready); End() at the end of the clip makes the last ones ready. The
// frames pushed and not yet rendered are held. A call that runs out of memory
// drops them: the sequence starts afresh. One thread at a time: the caller keeps
// calls apart.
class SequenceBlur {
 public:
  explicit SequenceBlur(const BlurSettings& settings);
  ~SequenceBlur();

  // Takes `frame` as the next one, with `layout` (the caller's tag for it,
  // handed back with its render); it must have the size of the frames before it.
  void Push(HostPixels frame, int layout);
  void End();
  bool Ready() const;
  // The ready frame blurred, and its tag. Throws std::logic_error when none is
  // ready.
  HostPixels RenderReady(int* layout);

 private:
  struct Held {
    HostPixels pixels;
    int layout = 0;
  };
  // Runs `work` in the core; a failure drops the held frames.
  template <typename Work>
  void Guarded(Work&& work);

  const BlurSettings settings_;
  FramePlan plan_;
  std::unique_ptr<MotionStream> stream_;
  std::deque<Held> held_;  // the frames pushed and not yet rendered, oldest first
  int64_t pushed_ = 0;
  bool ended_ = false;
};
