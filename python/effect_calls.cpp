#include "python/effect_calls.h"

#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include "effect/blur_amount.h"
#include "effect/effect_lock.h"
#include "effect/frame_blur.h"
#include "effect/motion_measurement.h"
#include "image/zo_error.h"

namespace {

// Runs `work` under the core's lock; the core's out-of-memory error becomes the
// standard one that the bindings turn into MemoryError.
template <typename Work>
void UnderEffectLock(Work&& work) {
  std::lock_guard<std::mutex> lock(EffectMutex());
  try {
    work();
  } catch (const ZoErr&) {
    throw std::bad_alloc();
  }
}

bool Blurs(const FramePlan& plan, float amount) { return plan.HasFlow() && amount != 0.0f; }

// The motion field from `previous` to `current`, both of the plan's size. Runs
// under the core's lock.
std::unique_ptr<ZoImage> MeasureField(const FramePlan& plan, const HostPixels& current,
                                      const HostPixels& previous) {
  MotionMeasurement measurement(plan);
  std::unique_ptr<ZoImage> current_grey = measurement.NewGrey();
  std::unique_ptr<ZoImage> previous_grey = measurement.NewGrey();
  std::unique_ptr<ZoImage> field = measurement.NewField();
  measurement.MakeGrey(current.Wrap(), *current_grey);
  measurement.MakeGrey(previous.Wrap(), *previous_grey);
  measurement.MeasureFlow(*current_grey, *previous_grey, *field);
  return field;
}

// The field's values, rows top to bottom.
void CopyField(const ZoImage& field, FlowValues& values) {
  for (int y = 0; y < values.height; ++y) {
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
  UnderEffectLock([&] {
    const std::unique_ptr<ZoImage> field = MeasureField(plan, motion_current, motion_previous);
    ZoImage output_image = output.Wrap();
    BlurFrame(plan, current.Wrap(), *field, settings.amount, output_image);
  });
  return output;
}

FlowValues MeasureOne(bool high_quality, const HostPixels& current, const HostPixels& previous) {
  const FramePlan plan = PlanFrame(current.width(), current.height(), high_quality, false);
  FlowValues values;
  values.width = plan.flow_width;
  values.height = plan.flow_height;
  values.uv.assign(2u * static_cast<size_t>(values.width) * values.height, 0.0f);
  if (!plan.HasFlow()) return values;
  UnderEffectLock([&] {
    CopyField(*MeasureField(plan, current, previous), values);
  });
  return values;
}

SequenceBlur::SequenceBlur(const BlurSettings& settings) : settings_(settings) {}

SequenceBlur::~SequenceBlur() {
  // The core's objects are freed under its lock, like every other core call.
  std::lock_guard<std::mutex> lock(EffectMutex());
  newest_.grey.reset();
  older_.grey.reset();
  spare_grey_.reset();
  field_.reset();
  measurement_.reset();
}

void SequenceBlur::Push(HostPixels frame) {
  if (held_count_ == 0) {
    plan_ = PlanFrame(frame.width(), frame.height(), settings_.high_quality, false);
  } else if (frame.width() != plan_.width || frame.height() != plan_.height) {
    throw std::invalid_argument(
        "frame is " + std::to_string(frame.height()) + " x " + std::to_string(frame.width()) +
        " (height x width) but the sequence's frames are " + std::to_string(plan_.height) +
        " x " + std::to_string(plan_.width));
  }
  std::unique_ptr<ZoImage> grey;
  if (Blurs(plan_, settings_.amount)) {
    UnderEffectLock([&] {
      if (!measurement_) measurement_ = std::make_unique<MotionMeasurement>(plan_);
      // The grey image of the frame that dropped out before takes this frame's; the
      // older frame's one is only given up once this one is made.
      grey = spare_grey_ ? std::move(spare_grey_) : measurement_->NewGrey();
      measurement_->MakeGrey(frame.Wrap(), *grey);
      spare_grey_ = std::move(older_.grey);
    });
  }
  older_ = std::move(newest_);
  newest_.pixels = std::move(frame);
  newest_.grey = std::move(grey);
  if (held_count_ < 2) ++held_count_;
}

HostPixels SequenceBlur::RenderAgainst(const Held& current, const Held& previous) {
  HostPixels output = current.pixels;
  if (!Blurs(plan_, settings_.amount)) return output;
  UnderEffectLock([&] {
    if (!field_) field_ = measurement_->NewField();
    measurement_->MeasureFlow(*current.grey, *previous.grey, *field_);
    ZoImage output_image = output.Wrap();
    BlurFrame(plan_, current.pixels.Wrap(), *field_, settings_.amount, output_image);
  });
  return output;
}

HostPixels SequenceBlur::RenderNewest() {
  if (held_count_ < 2) throw std::logic_error("two frames are needed");
  return RenderAgainst(newest_, older_);
}

HostPixels SequenceBlur::RenderOlder() {
  if (held_count_ < 2) throw std::logic_error("two frames are needed");
  return RenderAgainst(older_, newest_);
}

HostPixels SequenceBlur::RenderOnly() {
  if (held_count_ < 1) throw std::logic_error("no frame was given");
  return newest_.pixels;
}
