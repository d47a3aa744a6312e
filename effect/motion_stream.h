// A stream of frames through the motion session, in any look: the client takes
// the frames in order and renders each one when the look has what it needs for
// it. The look's steps (start afresh at a gap, make each frame's grey once,
// measure the frame's motion, blur, move on) are written here once, for every
// client: the program's own-core renderer, the Python module, later clients.
//
//   classic: a frame is ready at once, measured against the frame before; the
//            first frame of a stream waits for the second and is measured
//            against it (effect/comparison_frame.h's rule).
//   refined: a frame is ready once the frame after it has been taken, measured
//            against both (effect/frame_motion.h).
//   End():   the frames still waiting are ready with the neighbours they have.
//
// The stream keeps the grey images of the frames (made when they are taken)
// and, for the refined look where the motion frames are the frames blurred,
// copies of their colours (effect/neighbour_colours.h), from which the blur
// takes what falls off the frame. The client keeps the input of each frame
// taken until Ready() names it and Render has blurred it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "effect/blur_look.h"
#include "effect/frame_motion.h"
#include "effect/linear_light.h"
#include "effect/motion_sequence.h"
#include "effect/neighbour_colours.h"

class ProgressReporter;

struct StreamSettings {
  BlurLook look = BlurLook::kClassic;
  float amount = 1.0f;  // as the host would deliver it: through its 16.16 fixed value
  // The motion is measured even where nothing is blurred (an amount of 0), for
  // a client that exports it. Otherwise an amount of 0 touches no core work.
  bool measures_unblurred = false;
  // Blend in linear light: the frames' values decoded from `transfer` before the
  // blur, premultiplied there, and encoded after (effect/deep_blur.h). A look
  // that blurs deep frames only (LookTraits::blurs_deep).
  bool linear = false;
  // What the frames' values encode (kLinear for float EXR); used with `linear`.
  Transfer transfer = Transfer::kSrgb;
  // Whether the motion frames taken are the frames rendered. A client that
  // measures the motion on other frames (a motion clip of its own) says false:
  // the refined look then holds what falls off the frame to its edge rather than
  // taking it from the neighbour frames.
  bool motion_frames_blurred = true;
};

// The client's progress observers for one render: the measurement reports to
// `measuring`, the blur to `blurring` (null: not observed). The session installs
// them under the core's lock for its calls and removes them after.
struct StreamProgress {
  ProgressReporter* measuring = nullptr;
  ProgressReporter* blurring = nullptr;
};

// What the stream did for the frame it rendered.
struct StreamedFrame {
  int64_t index = 0;
  bool measured = false;  // a field was measured (MeasuredField holds it)
  bool blurred = false;   // the output was written
  // For a look that blurs along the motion at the frame: the neighbours it was
  // taken from; empty for another look or when nothing was measured.
  std::optional<MotionSource> motion_from;
  // For a look whose flow checks its consistency (the refined look's dense
  // inverse search): the share of the frame's motion against the previous frame
  // that failed the check (0 to 1); empty when it was not checked (no frame
  // before, another look, nothing measured).
  std::optional<double> untrusted_fraction;

  // Whether the check failed over a large part of the frame (more than
  // kLargelyUntrustedFraction): the look could not follow its motion there.
  bool MotionLargelyUntrusted() const {
    return untrusted_fraction && *untrusted_fraction > kLargelyUntrustedFraction;
  }
  static constexpr double kLargelyUntrustedFraction = 0.25;
};

class MotionStream {
 public:
  explicit MotionStream(const StreamSettings& settings);

  MotionStream(const MotionStream&) = delete;
  MotionStream& operator=(const MotionStream&) = delete;

  const StreamSettings& settings() const { return settings_; }

  // Frames of `plan` from now on (PlanFrame, effect/frame_plan.h); another plan
  // than the one before starts afresh.
  void Replan(const FramePlan& plan);
  const FramePlan& plan() const { return plan_; }

  // Takes the motion frame with `index` (of any size: a smaller frame counts as
  // transparent outside its bounds); its grey is made now. A frame that does not
  // follow the one taken last, or one after End(), starts afresh. A frame taken
  // `as_neighbour` is only measured against, never rendered (the frame before
  // the first one of a range); it must start the stream. Throws std::logic_error
  // for a frame out of turn (one more while a frame is ready), changing nothing.
  // The motion frame is an 8-bit host frame: a client with deep frames takes
  // MotionProxyFromDeep of each (effect/deep_frame.h).
  void Take(int64_t index, const ZoImage& motion_frame, bool as_neighbour = false);
  // The end of the stream: the frames still waiting are ready with the
  // neighbours they have.
  void End();
  // A gap: every frame taken is let go.
  void Restart();

  // The frame to render next, once the look has what it needs for it.
  std::optional<int64_t> Ready() const;
  // The oldest frame taken and not yet rendered, ready or not.
  std::optional<int64_t> Waiting() const { return current_; }
  std::optional<int64_t> last_taken() const { return last_taken_; }

  // Renders the ready frame: its motion measured (unless the amount is 0 and
  // nothing is measured unblurred, or the plan is too small for a flow) and
  // `input` blurred into `output` unless the amount is 0; `output` is untouched
  // when nothing is blurred. `input` and `output` are plan.width x plan.height
  // host frames, or deep frames both (effect/deep_frame.h) in a look that
  // blurs_deep; with `linear` either kind is blurred in linear light (host
  // frames through a deep frame, rounded back to 8 bits). The frame is then done
  // with. Throws std::invalid_argument, changing nothing, for deep frames or
  // `linear` in a look that does not blur deep frames and for a deep frame of
  // another size than the plan's or beside a host frame; std::logic_error when
  // no frame is ready; a failure (ZoErr, std::bad_alloc) starts the stream
  // afresh and goes on to the caller.
  StreamedFrame Render(const ZoImage& input, ZoImage& output,
                       const StreamProgress& progress = StreamProgress());
  // The same without a blur: the field alone.
  StreamedFrame Measure(const StreamProgress& progress = StreamProgress());

  // Frame `index` rendered along motion given to the stream instead of measured
  // (a look that blurs along the motion at the frame): `given` is brought to the
  // plan's flow (effect/given_motion.h, times `scale`) and `input` blurred along
  // it into `output` unless the amount is 0; nothing is blurred, `output`
  // untouched, for a plan too small for a flow. `input` and `output` are of
  // either kind Render takes, under its rules. No frame is taken or measured:
  // the stream lets go of the frames it holds. MeasuredField then holds the
  // field blurred along. Throws std::logic_error for a look that blurs along
  // another field, std::invalid_argument for a given field of another size or
  // kind (changing nothing); a failure (ZoErr, std::bad_alloc) goes on to the
  // caller. `around`: the frames before and after `input` (host frames like
  // the motion frames Take takes), from which the refined look takes what
  // falls off the frame, where the settings say the motion frames are the
  // frames blurred; none: held to the frame's edge.
  StreamedFrame RenderAlong(int64_t index, const ZoImage& input, ZoImage& output,
                            const ZoImage& given, float scale = 1.0f,
                            const StreamProgress& progress = StreamProgress(),
                            const NeighbourFrames& around = NeighbourFrames());

  // The field the last render or measurement measured, or was given
  // (flow_width x flow_height, 2 channels, ZoFloat). Throws std::logic_error
  // when it measured none.
  const ZoImage& MeasuredField() const;

 private:
  // Whether the stream does core work at all: an amount above 0, or the motion
  // wanted unblurred.
  bool Works() const { return settings_.amount != 0.0f || settings_.measures_unblurred; }
  bool Measures() const { return Works() && motion_.Measures(); }
  // Whether the stream keeps the frames' colours for the blur (NeighbourColours):
  // the refined look's 8-bit blur, on the frames it measures, until it renders a
  // deep frame (whose blur holds what falls off the frame to the edge).
  bool KeepsColours() const;
  // The 8-bit blur's sources of the frames kept before and after the current one.
  NeighbourFrames NeighbourSources();
  StreamedFrame Step(const ZoImage* input, ZoImage* output, const StreamProgress& progress);
  // Render's test of its frames: throws std::invalid_argument for frames or
  // settings the look cannot blur.
  void CheckFrames(const ZoImage& input, const ZoImage& output) const;
  // Whether `input` goes through the deep blur (a deep frame, or linear light).
  bool BlursDeep(const ZoImage& input) const;
  // `input` blurred along `field` into `output`, through the deep blur or the
  // 8-bit one, observed by `progress`, what falls off the frame from `around`.
  void BlurAlong(const ZoImage& input, const ZoImage& field, ZoImage& output,
                 ProgressReporter* progress, const NeighbourFrames& around) const;
  FieldRole MeasureReady(StreamedFrame& frame, ProgressReporter* progress);
  void MoveOn();

  const StreamSettings settings_;
  const LookTraits& traits_;
  FramePlan plan_;
  MotionSequence motion_;
  NeighbourColours colours_;
  // The frames whose greys the session holds, by their role around the frame
  // rendered next (current_): the one before it and the one after it.
  std::optional<int64_t> previous_;
  std::optional<int64_t> current_;
  std::optional<int64_t> next_;
  std::optional<int64_t> last_taken_;
  bool ended_ = false;
  std::optional<FieldRole> measured_;
  // The field of the last RenderAlong, kept for the next while the plan stays.
  std::unique_ptr<ZoImage> given_field_;
  bool given_ = false;  // the last render was along a given field
  // A deep frame was rendered: the stream's frames are deep, and the 8-bit
  // copies of their motion frames would serve no blur.
  bool renders_deep_frames_ = false;
};
