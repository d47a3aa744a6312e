#include "python/effect_calls.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "amount/blur_amount.h"
#include "image/zo_error.h"

namespace {

// Runs `work`; the core's out-of-memory error becomes the standard one that the
// bindings turn into MemoryError.
template <typename Work>
void WithStandardErrors(Work&& work) {
  try {
    work();
  } catch (const ZoErr&) {
    throw std::bad_alloc();
  }
}

bool Blurs(const FramePlan& plan, float amount) { return plan.HasFlow() && amount != 0.0f; }

// The field's values, rows top to bottom.
void CopyField(const ZoImage& field, FlowValues& values) {
  for (int y = 0; y < values.height; ++y) {
    std::memcpy(&values.uv[2u * static_cast<size_t>(y) * values.width], field.PixelAddress(0, y),
                sizeof(float) * 2u * values.width);
  }
}

// An all-zero field of the plan's reduced size.
FlowValues ZeroField(const FramePlan& plan) {
  FlowValues values;
  values.width = plan.flow_width;
  values.height = plan.flow_height;
  values.uv.assign(2u * static_cast<size_t>(values.width) * values.height, 0.0f);
  return values;
}

// `work` on a fresh motion session of `plan`, under the core's error rules.
template <typename Work>
void InFreshSession(const FramePlan& plan, Work&& work) {
  WithStandardErrors([&] {
    MotionSequence motion;
    motion.Replan(plan);
    work(motion);
  });
}

}  // namespace

float HostAmount(double amount) { return AmountFromFixed(AmountToFixed(amount)); }

HostPixels BlurOne(const BlurSettings& settings, const HostPixels& current,
                   const HostPixels& motion_current, const HostPixels& motion_previous) {
  HostPixels output = current;  // what the host shows whenever nothing is blurred
  const FramePlan plan =
      PlanFrame(current.width(), current.height(), settings.high_quality, false);
  if (!Blurs(plan, settings.amount)) return output;
  InFreshSession(plan, [&](MotionSequence& motion) {
    motion.MeasurePair(motion_current.Wrap(), motion_previous.Wrap());
    ZoImage output_image = output.Wrap();
    motion.Blur(current.Wrap(), settings.amount, output_image);
  });
  return output;
}

FlowValues MeasureOne(bool high_quality, const HostPixels& current, const HostPixels& previous) {
  const FramePlan plan = PlanFrame(current.width(), current.height(), high_quality, false);
  FlowValues values = ZeroField(plan);
  if (!plan.HasFlow()) return values;
  InFreshSession(plan, [&](MotionSequence& motion) {
    motion.MeasurePair(current.Wrap(), previous.Wrap());
    CopyField(motion.Field(FieldRole::kAgainstPrevious), values);
  });
  return values;
}

namespace {

// The greys of a one-off refined render: the current frame's and those of the
// neighbours there are, in a fresh session; false when there is no neighbour.
bool MakeRefinedGreys(MotionSequence& motion, const HostPixels& current,
                      const HostPixels* previous, const HostPixels* next) {
  if (previous == nullptr && next == nullptr) return false;
  motion.MakeGrey(GreyRole::kCurrent, current.Wrap());
  if (previous != nullptr) motion.MakeGrey(GreyRole::kPrevious, previous->Wrap());
  if (next != nullptr) motion.MakeGrey(GreyRole::kNext, next->Wrap());
  motion.MeasureMotionAtFrame();
  return true;
}

}  // namespace

HostPixels BlurRefinedOne(const BlurSettings& settings, const HostPixels& current,
                          const HostPixels& motion_current, const HostPixels* motion_previous,
                          const HostPixels* motion_next) {
  HostPixels output = current;
  const FramePlan plan =
      PlanFrame(current.width(), current.height(), settings.high_quality, false);
  if (!Blurs(plan, settings.amount)) return output;
  InFreshSession(plan, [&](MotionSequence& motion) {
    if (!MakeRefinedGreys(motion, motion_current, motion_previous, motion_next)) return;
    ZoImage output_image = output.Wrap();
    motion.Blur(current.Wrap(), settings.amount, output_image, FieldRole::kMotionAtFrame,
                BlurLook::kRefined);
  });
  return output;
}

FlowValues MeasureMotionOne(bool high_quality, const HostPixels& current,
                            const HostPixels* previous, const HostPixels* next) {
  const FramePlan plan = PlanFrame(current.width(), current.height(), high_quality, false);
  FlowValues values = ZeroField(plan);
  if (!plan.HasFlow()) return values;
  InFreshSession(plan, [&](MotionSequence& motion) {
    if (MakeRefinedGreys(motion, current, previous, next))
      CopyField(motion.Field(FieldRole::kMotionAtFrame), values);
  });
  return values;
}

SequenceBlur::SequenceBlur(const BlurSettings& settings) : settings_(settings) {}

template <typename Work>
void SequenceBlur::Guarded(Work&& work) {
  try {
    WithStandardErrors(work);
  } catch (...) {
    DropHeld();
    throw;
  }
}

void SequenceBlur::DropHeld() {
  newest_ = HostPixels();
  older_ = HostPixels();
  held_count_ = 0;
}

void SequenceBlur::Push(HostPixels frame) {
  if (ended_) throw std::logic_error("the sequence has ended");
  if (held_count_ == 0) {
    plan_ = PlanFrame(frame.width(), frame.height(), settings_.high_quality, false);
  } else if (frame.width() != plan_.width || frame.height() != plan_.height) {
    throw std::invalid_argument(
        "frame is " + std::to_string(frame.height()) + " x " + std::to_string(frame.width()) +
        " (height x width) but the sequence's frames are " + std::to_string(plan_.height) +
        " x " + std::to_string(plan_.width));
  }
  if (Blurs(plan_, settings_.amount)) {
    Guarded([&] {
      motion_.Replan(plan_);
      if (settings_.look == BlurLook::kRefined) {
        // The newest frame is the next one of the frame rendered next.
        motion_.Advance();
        motion_.MakeGrey(GreyRole::kNext, frame.Wrap());
      } else {
        // Made as the next frame's grey, which then becomes the current one.
        motion_.MakeGrey(GreyRole::kNext, frame.Wrap());
        motion_.Advance();
      }
    });
  }
  older_ = std::move(newest_);
  newest_ = std::move(frame);
  if (held_count_ < 2) ++held_count_;
}

HostPixels SequenceBlur::RenderAgainst(const HostPixels& frame, GreyRole role, GreyRole against,
                                       FieldRole field) {
  HostPixels output = frame;
  if (!Blurs(plan_, settings_.amount)) return output;
  Guarded([&] {
    motion_.MeasureFlow(role, against);
    ZoImage output_image = output.Wrap();
    motion_.Blur(frame.Wrap(), settings_.amount, output_image, field);
  });
  return output;
}

HostPixels SequenceBlur::RenderAtCurrent(const HostPixels& frame) {
  HostPixels output = frame;
  if (!Blurs(plan_, settings_.amount)) return output;
  Guarded([&] {
    if (!motion_.HasGrey(GreyRole::kPrevious) && !motion_.HasGrey(GreyRole::kNext)) return;
    motion_.MeasureMotionAtFrame();
    ZoImage output_image = output.Wrap();
    motion_.Blur(frame.Wrap(), settings_.amount, output_image, FieldRole::kMotionAtFrame,
                 BlurLook::kRefined);
  });
  return output;
}

HostPixels SequenceBlur::RenderMiddle() {
  if (held_count_ < 2 || ended_) throw std::logic_error("two frames are needed");
  return RenderAtCurrent(older_);
}

HostPixels SequenceBlur::RenderLast() {
  if (held_count_ < 1 || ended_) throw std::logic_error("no frame was given");
  ended_ = true;
  if (Blurs(plan_, settings_.amount)) Guarded([&] { motion_.Advance(); });
  return RenderAtCurrent(newest_);
}

HostPixels SequenceBlur::RenderNewest() {
  if (held_count_ < 2) throw std::logic_error("two frames are needed");
  return RenderAgainst(newest_, GreyRole::kCurrent, GreyRole::kPrevious,
                       FieldRole::kAgainstPrevious);
}

HostPixels SequenceBlur::RenderOlder() {
  if (held_count_ < 2) throw std::logic_error("two frames are needed");
  return RenderAgainst(older_, GreyRole::kPrevious, GreyRole::kCurrent, FieldRole::kAgainstNext);
}

HostPixels SequenceBlur::RenderOnly() {
  if (held_count_ < 1) throw std::logic_error("no frame was given");
  return newest_;
}
