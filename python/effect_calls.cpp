/*
 * Blurs frames and measures flow for single pairs and for running sequences. A plan is derived
 * from the frame size and quality, a MotionSequence makes greys, flow and blur from it, and the
 * results land in HostPixels or FlowValues that the caller owns. Single calls build a session and
 * discard it, while SequenceBlur keeps one beside its two held frames, and both must advance
 * together: Push comes first, then the renders.
 */
#include "python/effect_calls.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "effect/blur_amount.h"
#include "image/zo_error.h"

namespace {

// Runs `work`; the core's out-of-memory error becomes the standard one that the
// bindings turn into MemoryError.
template <typename Work>
void WithStandardErrors(Work&& work) {
  try {
    work();
  } catch (const ZoErr&) {
    // ZoErr is an enum thrown by value and does not derive from std::exception, so handlers for
    // standard exceptions would miss it.
    throw std::bad_alloc();
  }
}

// The exact comparison with 0 works because HostAmount has already rounded: 0.000005 x 65536 =
// 0.33 becomes 0 and counts as no blur.
bool Blurs(const FramePlan& plan, float amount) { return plan.HasFlow() && amount != 0.0f; }

// The field's values, rows top to bottom.
void CopyField(const ZoImage& field, FlowValues& values) {
  for (int y = 0; y < values.height; ++y) {
    // PixelAddress finds the row by the image's own stride, while `values` is packed: at width 4,
    // row 2 starts at float 2 x 2 x 4 = 16.
    std::memcpy(&values.uv[2u * static_cast<size_t>(y) * values.width], field.PixelAddress(0, y),
                sizeof(float) * 2u * values.width);
  }
}

}  // namespace

float HostAmount(double amount) { return AmountFromFixed(AmountToFixed(amount)); }

HostPixels BlurOne(const BlurSettings& settings, const HostPixels& current,
                   const HostPixels& motion_current, const HostPixels& motion_previous) {
  HostPixels output = current;  // what the host shows whenever nothing is blurred
  const FramePlan plan =
      PlanFrame(current.width(), current.height(), settings.high_quality, false);
  if (!Blurs(plan, settings.amount)) return output;
  WithStandardErrors([&] {
    MotionSequence motion;
    motion.Replan(plan);
    motion.MeasurePair(motion_current.Wrap(), motion_previous.Wrap());
    // The wrapper borrows the bytes of `output`, so the blur writes straight into the frame that
    // is returned.
    ZoImage output_image = output.Wrap();
    motion.Blur(current.Wrap(), settings.amount, output_image);
  });
  return output;
}

FlowValues MeasureOne(bool high_quality, const HostPixels& current, const HostPixels& previous) {
  const FramePlan plan = PlanFrame(current.width(), current.height(), high_quality, false);
  FlowValues values;
  values.width = plan.flow_width;
  values.height = plan.flow_height;
  // Filled with zeros first, so the early return for a field too small to measure already holds
  // its result.
  values.uv.assign(2u * static_cast<size_t>(values.width) * values.height, 0.0f);
  if (!plan.HasFlow()) return values;
  WithStandardErrors([&] {
    MotionSequence motion;
    motion.Replan(plan);
    motion.MeasurePair(current.Wrap(), previous.Wrap());
    CopyField(motion.Field(FieldRole::kAgainstPrevious), values);
  });
  return values;
}

SequenceBlur::SequenceBlur(const BlurSettings& settings) : settings_(settings) {}

// With the count at 0 the next Push plans anew, so it may also bring a frame of another size.
void SequenceBlur::DropHeld() {
  newest_ = HostPixels();
  older_ = HostPixels();
  held_count_ = 0;
}

void SequenceBlur::Push(HostPixels frame) {
  // The first frame fixes the plan, and later frames are compared with it before anything held has
  // changed.
  if (held_count_ == 0) {
    plan_ = PlanFrame(frame.width(), frame.height(), settings_.high_quality, false);
  } else if (frame.width() != plan_.width || frame.height() != plan_.height) {
    throw std::invalid_argument(
        "frame is " + std::to_string(frame.height()) + " x " + std::to_string(frame.width()) +
        " (height x width) but the sequence's frames are " + std::to_string(plan_.height) +
        " x " + std::to_string(plan_.width));
  }
  if (Blurs(plan_, settings_.amount)) {
    try {
      WithStandardErrors([&] {
        motion_.Replan(plan_);
        // Made as the next frame's grey, which then becomes the current one.
        motion_.MakeGrey(GreyRole::kNext, frame.Wrap());
        // Without this step the new grey would stay in the next role, and the renders would use
        // the wrong pair.
        motion_.Advance();
      });
    } catch (...) {
      DropHeld();
      throw;
    }
  }
  // Reached only when the grey succeeded, so frames and greys stay in step. The old newest frame
  // must move out before `frame` replaces it.
  older_ = std::move(newest_);
  newest_ = std::move(frame);
  // Stops at 2, because the renders only need to tell none, one and two apart.
  if (held_count_ < 2) ++held_count_;
}

HostPixels SequenceBlur::RenderAgainst(const HostPixels& frame, GreyRole role, GreyRole against,
                                       FieldRole field) {
  HostPixels output = frame;
  if (!Blurs(plan_, settings_.amount)) return output;
  try {
    WithStandardErrors([&] {
      // Measured anew in each render, so RenderNewest and RenderOlder do not depend on which was
      // called before.
      motion_.MeasureFlow(role, against);
      ZoImage output_image = output.Wrap();
      motion_.Blur(frame.Wrap(), settings_.amount, output_image, field);
    });
  } catch (...) {
    // `frame` refers to newest_ or older_, so it is emptied here and must not be read afterwards.
    DropHeld();
    throw;
  }
  return output;
}

HostPixels SequenceBlur::RenderNewest() {
  if (held_count_ < 2) throw std::logic_error("two frames are needed");
  return RenderAgainst(newest_, GreyRole::kCurrent, GreyRole::kPrevious,
                       FieldRole::kAgainstPrevious);
}

// The roles are swapped against RenderNewest, and the result goes to a field of its own.
HostPixels SequenceBlur::RenderOlder() {
  if (held_count_ < 2) throw std::logic_error("two frames are needed");
  return RenderAgainst(older_, GreyRole::kPrevious, GreyRole::kCurrent, FieldRole::kAgainstNext);
}

HostPixels SequenceBlur::RenderOnly() {
  if (held_count_ < 1) throw std::logic_error("no frame was given");
  return newest_;
}
