// The Python module's calls into the effect core, free of Python: the core's
// motion session takes the core's lock itself, so the callers release the
// interpreter lock around them. Memory exhaustion in the core comes out as
// std::bad_alloc.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "effect/blur_look.h"
#include "effect/frame_plan.h"
#include "effect/linear_light.h"
#include "image/zo_image.h"
#include "python/frame_pixels.h"

class MotionStream;

struct BlurSettings {
  float amount = 1.0f;  // as the render blurs with: through the host's 16.16 fixed value
  bool high_quality = true;
  BlurLook look = BlurLook::kClassic;
  bool linear = false;                  // blend in linear light (a look that blurs deep frames)
  Transfer transfer = Transfer::kSrgb;  // what the frames' values encode
};

// "Amount of Blur" as a render receives it from a host.
float HostAmount(double amount);

// A motion field as (u, v) floats, rows top to bottom.
struct FlowValues {
  int width = 0;
  int height = 0;
  std::vector<float> uv;

  // A borrowed 2-channel float top-down image of the values.
  ZoImage Wrap() const;
};

// One frame blurred in `settings.look` as a short stream: `current` (8-bit or,
// in a look that blurs deep frames, deep) blurred along the motion at
// `motion_current`, measured against `motion_previous` and `motion_next`
// (null: absent) as far as the look measures against them, each on its motion
// frame (all sized freely: a smaller motion frame counts as transparent outside
// its bounds). Unblurred when the amount is 0, the frame is too small for a
// flow field of 2 x 2, or there is no neighbour the look can measure against.
// `motion_frames_blurred`: the motion frames are `current` and the frames around
// it, whose colours the refined look may take (StreamSettings); false for a
// motion clip of the caller's own.
FramePixels BlurOne(const BlurSettings& settings, const FramePixels& current,
                    const FramePixels& motion_current, const FramePixels* motion_previous,
                    const FramePixels* motion_next, bool motion_frames_blurred);

// `current` blurred along `given` (a field GivenMotionFits takes for the plan
// of `current`, effect/given_motion.h) instead of a measured one, in a look
// that blurs along the motion at the frame. Unblurred when the amount is 0 or
// the frame is too small for a flow field. `previous` and `next` (null:
// absent) are the frames around `current`, from which what falls off the frame
// is taken.
FramePixels BlurAlongOne(const BlurSettings& settings, const FramePixels& current,
                         const FlowValues& given, const FramePixels* previous = nullptr,
                         const FramePixels* next = nullptr);

// The field `look` blurs `current` along (the flow against `previous`, or the
// motion at `current` from `previous` and `next`), measured on their motion
// frames, at the reduced size of `current`; all zero without a usable field.
FlowValues MeasureOne(bool high_quality, BlurLook look, const FramePixels& current,
                      const FramePixels* previous, const FramePixels* next);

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
  void Push(FramePixels frame, int layout);
  void End();
  bool Ready() const;
  // The ready frame blurred, and its tag. Throws std::logic_error when none is
  // ready.
  FramePixels RenderReady(int* layout);
  // `frame` blurred at once along `given` (as BlurAlongOne), a frame of the
  // sequence's size; only while no frame is held.
  FramePixels RenderAlong(const FramePixels& frame, const FlowValues& given);

 private:
  struct Held {
    FramePixels pixels;
    int layout = 0;
  };
  // Runs `work` in the core; a failure drops the held frames.
  template <typename Work>
  void Guarded(Work&& work);
  // The sequence's plan from its first frame; a frame of another size throws
  // std::invalid_argument.
  void PlanFor(const FramePixels& frame);

  const BlurSettings settings_;
  FramePlan plan_;
  std::unique_ptr<MotionStream> stream_;
  std::deque<Held> held_;  // the frames pushed and not yet rendered, oldest first
  int64_t pushed_ = 0;
  bool ended_ = false;
};
