/*
 * Turns a run of numbered motion frames into rendered or measured ones. Take stores a frame's grey
 * and, where the look needs them, its colours in the previous, current or next place; Ready tells
 * when the current frame has the neighbours it needs; Render or Measure then measures, optionally
 * blurs, and moves the places on by one. The indices here and the images in motion_ and colours_
 * must move together, so failures restart everything at once. RenderAlong stands apart from the
 * run: it blurs one frame along a field the caller supplies.
 */
#include "effect/motion_stream.h"

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "effect/deep_blur.h"
#include "effect/deep_frame.h"
#include "effect/effect_lock.h"
#include "effect/frame_blur.h"
#include "effect/given_motion.h"
#include "image/progress.h"
#include "image/zo_error.h"

namespace {

// Runs `work`; when it fails, `restart` runs before the exception goes on.
template <typename Work, typename Restart>
auto RestartingOnFailure(Work&& work, Restart&& restart) -> decltype(work()) {
  try {
    return work();
  } catch (const ZoErr&) {
    // Runs for failures of these two kinds. Refused arguments and calls out of turn leave the
    // stream where it was.
    restart();
    throw;
  } catch (const std::bad_alloc&) {
    restart();
    throw;
  }
}

}  // namespace

MotionStream::MotionStream(const StreamSettings& settings)
    : settings_(settings), traits_(TraitsOf(settings.look)) {}

void MotionStream::Replan(const FramePlan& plan) {
  if (Works()) {
    // motion_ returns true just when it dropped what it had, so setting the same plan again does
    // not interrupt the stream.
    RestartingOnFailure([&] { if (motion_.Replan(plan)) Restart(); }, [&] { Restart(); });
  } else if (!(plan == plan_)) {
    Restart();
  }
  // Assigned last: the comparison above needs the old plan, and a Replan that throws leaves it in
  // place.
  plan_ = plan;
}

// Empties the places and both stores together. The given field's image stays allocated for reuse,
// and renders_deep_frames_ stays set, so a client of deep frames does not start collecting colours
// again.
void MotionStream::Restart() {
  motion_.Forget();
  colours_.Forget();
  previous_.reset();
  current_.reset();
  next_.reset();
  last_taken_.reset();
  ended_ = false;
  measured_.reset();
  given_ = false;
}

void MotionStream::Take(int64_t index, const ZoImage& motion_frame, bool as_neighbour) {
  // After frame 7, frame 8 follows; 7 again, 9, or anything after End starts a new stream.
  const bool follows = !ended_ && last_taken_ && *last_taken_ + 1 == index;
  if (as_neighbour && follows) throw std::logic_error("MotionStream: a neighbour must start a stream");
  // A frame that is ready must be rendered or measured before the next is taken, since there is no
  // place for a fourth. Both refusals come before Restart, so they leave the stream unchanged.
  if (follows && (Ready() || next_)) throw std::logic_error("MotionStream: a frame is ready");
  if (!follows) Restart();
  // Chosen after a possible Restart, which empties current_. Taking 4 as a neighbour, then 5 and
  // 6, fills previous, current and next in that order.
  const GreyRole role = as_neighbour ? GreyRole::kPrevious
                        : current_    ? GreyRole::kNext
                                      : GreyRole::kCurrent;
  if (Measures()) {
    RestartingOnFailure([&] { motion_.MakeGrey(role, motion_frame); }, [&] { Restart(); });
  }
  // Separate from the grey: colours are needed for the midpoint blur with blurred motion frames,
  // while the grey is needed for any measurement.
  if (KeepsColours()) {
    RestartingOnFailure(
        [&] {
          const EffectEntry entry;
          colours_.Keep(role, plan_, motion_frame);
        },
        [&] { Restart(); });
  }
  (role == GreyRole::kPrevious ? previous_ : role == GreyRole::kNext ? next_ : current_) = index;
  // Reached once the grey and colours, where wanted, are stored, so the indices and the images
  // stay in step.
  last_taken_ = index;
}

// Lets the remaining frames out without waiting for a next one. With 5 current and 6 next, 5 is
// rendered, then 6 becomes current and is ready too; after that nothing is.
void MotionStream::End() { ended_ = true; }

NeighbourFrames MotionStream::NeighbourSources() {
  const EffectEntry entry;  // the sources are made on the core's threads
  return colours_.SourcesAround(plan_);
}

bool MotionStream::KeepsColours() const {
  // Colours cost an image per frame, so they are skipped when no blur would read them: with an
  // amount of 0, without a measurement, or once deep frames are rendered.
  return settings_.motion_frames_blurred && traits_.blur == LookBlur::kMidpoints &&
         settings_.amount != 0.0f && Measures() && !renders_deep_frames_;
}

std::optional<int64_t> MotionStream::Ready() const {
  if (!current_) return std::nullopt;
  // A look that does not wait is ready as soon as it has a previous frame. The first frame of a
  // stream has none, so it waits for its next one or for End even then.
  if (ended_ || next_ || (!traits_.waits_for_next && previous_)) return current_;
  return std::nullopt;
}

StreamedFrame MotionStream::Render(const ZoImage& input, ZoImage& output,
                                   const StreamProgress& progress) {
  // Comes first, so that refused frames change neither the deep flag nor the stream's place.
  CheckFrames(input, output);
  // From the first deep frame on, the colours collected so far are dropped and KeepsColours
  // refuses new ones.
  if (IsDeepFrame(input) && !renders_deep_frames_) {
    renders_deep_frames_ = true;
    colours_.Forget();
  }
  return Step(&input, &output, progress);
}

void MotionStream::CheckFrames(const ZoImage& input, const ZoImage& output) const {
  // A float frame is meant as a deep one; IsDeepFrame then checks its layout.
  const bool deep = input.type == ZoFloat || output.type == ZoFloat;
  // Linear light is refused here even for 8-bit frames, because BlursDeep would send them to the
  // deep blur, which this look does not have.
  if ((deep || settings_.linear) && !traits_.blurs_deep) {
    throw std::invalid_argument(std::string("MotionStream: the ") + traits_.name +
                                " look blurs 8-bit frames only, not deep ones or in linear light");
  }
  if (!deep) return;
  // Both must be deep: a float input with an 8-bit output, or the reverse, ends here.
  if (!IsDeepFrame(input) || !IsDeepFrame(output))
    throw std::invalid_argument(
        "MotionStream: a deep frame beside a host frame, or one whose rows are short of its pixels");
  const bool planned = input.width == plan_.width && input.height == plan_.height &&
                       output.width == plan_.width && output.height == plan_.height;
  if (!planned) throw std::invalid_argument("MotionStream: a deep frame of another size than the plan's");
}

bool MotionStream::BlursDeep(const ZoImage& input) const {
  // In linear light an 8-bit frame takes the deep path as well, since BlurFrame is given no light
  // settings.
  return settings_.linear || IsDeepFrame(input);
}

void MotionStream::BlurAlong(const ZoImage& input, const ZoImage& field, ZoImage& output,
                             ProgressReporter* progress, const NeighbourFrames& around) const {
  const EffectEntry entry;
  const ProgressScope observed(progress);
  if (BlursDeep(input)) {
    DeepBlurLight light;
    light.linear = settings_.linear;
    light.transfer = settings_.transfer;
    BlurFrameDeep(plan_, input, field, settings_.amount, light, output, around);
  } else {
    // The 8-bit blur reads the neighbours as blur sources.
    const std::unique_ptr<BlurSource> previous = MakeNeighbourSource(plan_, around.previous);
    // `sources` below holds plain addresses of images reached through these two objects, so both
    // must live until BlurFrame returns.
    const std::unique_ptr<BlurSource> next = MakeNeighbourSource(plan_, around.next);
    NeighbourFrames sources;
    if (previous) sources.previous = &previous->image();
    if (next) sources.next = &next->image();
    BlurFrame(plan_, input, field, settings_.amount, output, settings_.look, sources);
  }
}

StreamedFrame MotionStream::Measure(const StreamProgress& progress) {
  // Without images Step measures but does not blur, and still moves on. A frame is therefore
  // either measured or rendered, not one after the other.
  return Step(nullptr, nullptr, progress);
}

// The field of the look for the current frame, measured against the neighbours
// there are.
FieldRole MotionStream::MeasureReady(StreamedFrame& frame, ProgressReporter* progress) {
  // Step has made sure that at least one neighbour is there. A look of this kind uses both when it
  // can and reports which ones; the other kind compares with a single frame.
  if (traits_.field == LookField::kMotionAtFrame) {
    frame.motion_from = motion_.MeasureMotionAtFrame(progress, traits_.flow);
    frame.untrusted_fraction = motion_.UntrustedFraction();
    return FieldRole::kMotionAtFrame;
  }
  // The comparison frame: the one before, for a frame without one the one after.
  const bool against_previous = previous_.has_value();
  motion_.MeasureFlow(GreyRole::kCurrent, against_previous ? GreyRole::kPrevious : GreyRole::kNext,
                      progress);
  return against_previous ? FieldRole::kAgainstPrevious : FieldRole::kAgainstNext;
}

StreamedFrame MotionStream::Step(const ZoImage* input, ZoImage* output,
                                 const StreamProgress& progress) {
  const std::optional<int64_t> ready = Ready();
  if (!ready) throw std::logic_error("MotionStream: no frame is ready");
  StreamedFrame frame;
  frame.index = *ready;
  // The last frame's result is given up before measuring, so MeasuredField cannot return it for
  // this frame after a failure.
  measured_.reset();
  given_ = false;
  // A lone frame, or one of a plan without a measurement, skips this block: `output` is left
  // unwritten, both flags stay false, and the stream still moves on.
  if (Measures() && (previous_ || next_)) {
    RestartingOnFailure(
        [&] {
          const FieldRole role = MeasureReady(frame, progress.measuring);
          // A role is stored, not an image. Advance moves greys but not fields, so MeasuredField
          // still finds this frame's field after MoveOn.
          measured_ = role;
          frame.measured = true;
          // `output` is used just inside this test, so it may be null whenever `input` is.
          if (input != nullptr && settings_.amount != 0.0f) {
            if (BlursDeep(*input)) {
              BlurAlong(*input, motion_.Field(role), *output, progress.blurring,
                        colours_.Around());
            } else {
              motion_.Blur(*input, settings_.amount, *output, role, settings_.look,
                           progress.blurring, NeighbourSources());
            }
            frame.blurred = true;
          }
        },
        [&] { Restart(); });
  }
  MoveOn();
  return frame;
}

// The frame rendered becomes the previous one of the next; its greys are
// reused, not made again.
void MotionStream::MoveOn() {
  // Places 4, 5, 6 become 5, 6 and empty. last_taken_ stays 6, so 7 still follows. motion_,
  // colours_ and the indices must shift in the same step, or an index would name another frame's
  // images.
  if (Measures()) motion_.Advance();
  colours_.Advance();
  previous_ = current_;
  current_ = next_;
  next_.reset();
}

StreamedFrame MotionStream::RenderAlong(int64_t index, const ZoImage& input, ZoImage& output,
                                        const ZoImage& given, float scale,
                                        const StreamProgress& progress,
                                        const NeighbourFrames& around) {
  // The three checks stand before Restart, so a refused call keeps the running stream.
  if (traits_.field != LookField::kMotionAtFrame)
    throw std::logic_error("MotionStream: this look blurs along a flow it measures");
  if (!GivenMotionFits(plan_, given.width, given.height))
    throw std::invalid_argument("MotionStream: a given field of another size than the plan's");
  CheckFrames(input, output);
  const EffectEntry entry;
  // The given frame has no place in the run, so the next Take starts a new stream.
  Restart();
  given_ = false;
  StreamedFrame frame;
  frame.index = index;
  if (!plan_.HasFlow()) return frame;
  if (!given_field_ || given_field_->width != plan_.flow_width ||
      given_field_->height != plan_.flow_height) {
    // Freed before the new one is allocated, so the two sizes are not held together. If the
    // allocation throws, the pointer is null and the next call tries again.
    given_field_.reset();
    given_field_.reset(new ZoImage(plan_.flow_width, plan_.flow_height, 2, ZoFloat, 0));
  }
  BringGivenMotionToPlan(plan_, given, scale, *given_field_);
  // Set once the field is filled. With an amount of 0 nothing is blurred, but MeasuredField can
  // still return the field.
  given_ = true;
  frame.measured = true;
  if (settings_.amount != 0.0f) {
    BlurAlong(input, *given_field_, output, progress.blurring,
              settings_.motion_frames_blurred ? around : NeighbourFrames());
    frame.blurred = true;
  }
  return frame;
}

const ZoImage& MotionStream::MeasuredField() const {
  // The given field goes before a measured one; Step and Restart clear given_, so it does not hide
  // a later measurement. Either reference is to an image that later calls reuse, so it must be
  // read or copied before then.
  if (given_) return *given_field_;
  if (!measured_) throw std::logic_error("MotionStream: nothing was measured");
  return motion_.Field(*measured_);
}
