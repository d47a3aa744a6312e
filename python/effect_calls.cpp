#include "python/effect_calls.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "amount/blur_amount.h"
#include "effect/motion_stream.h"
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

// The frames of one frame's short stream: the frame before as a neighbour,
// the frame, the frame after while the look waits for one; then the end.
void TakeOneOff(MotionStream& stream, const HostPixels& current, const HostPixels* previous,
                const HostPixels* next) {
  if (previous != nullptr) stream.Take(0, previous->Wrap(), true);
  stream.Take(1, current.Wrap());
  if (next != nullptr && !stream.Ready()) stream.Take(2, next->Wrap());
  stream.End();
}

}  // namespace

float HostAmount(double amount) { return AmountFromFixed(AmountToFixed(amount)); }

HostPixels BlurOne(const BlurSettings& settings, const HostPixels& current,
                   const HostPixels& motion_current, const HostPixels* motion_previous,
                   const HostPixels* motion_next) {
  HostPixels output = current;  // what the host shows whenever nothing is blurred
  WithStandardErrors([&] {
    StreamSettings stream_settings;
    stream_settings.look = settings.look;
    stream_settings.amount = settings.amount;
    MotionStream stream(stream_settings);
    stream.Replan(PlanFrame(current.width(), current.height(), settings.high_quality, false));
    TakeOneOff(stream, motion_current, motion_previous, motion_next);
    ZoImage output_image = output.Wrap();
    stream.Render(current.Wrap(), output_image);
  });
  return output;
}

FlowValues MeasureOne(bool high_quality, BlurLook look, const HostPixels& current,
                      const HostPixels* previous, const HostPixels* next) {
  const FramePlan plan = PlanFrame(current.width(), current.height(), high_quality, false);
  FlowValues values = ZeroField(plan);
  WithStandardErrors([&] {
    StreamSettings stream_settings;
    stream_settings.look = look;
    stream_settings.amount = 0.0f;
    stream_settings.measures_unblurred = true;
    MotionStream stream(stream_settings);
    stream.Replan(plan);
    TakeOneOff(stream, current, previous, next);
    if (stream.Measure().measured) CopyField(stream.MeasuredField(), values);
  });
  return values;
}

SequenceBlur::SequenceBlur(const BlurSettings& settings) : settings_(settings) {
  StreamSettings stream_settings;
  stream_settings.look = settings.look;
  stream_settings.amount = settings.amount;
  stream_.reset(new MotionStream(stream_settings));
}

SequenceBlur::~SequenceBlur() = default;

template <typename Work>
void SequenceBlur::Guarded(Work&& work) {
  try {
    WithStandardErrors(work);
  } catch (...) {
    held_.clear();
    pushed_ = 0;
    stream_->Restart();
    throw;
  }
}

void SequenceBlur::Push(HostPixels frame, int layout) {
  if (ended_) throw std::logic_error("the sequence has ended");
  if (pushed_ == 0) {
    plan_ = PlanFrame(frame.width(), frame.height(), settings_.high_quality, false);
  } else if (frame.width() != plan_.width || frame.height() != plan_.height) {
    throw std::invalid_argument(
        "frame is " + std::to_string(frame.height()) + " x " + std::to_string(frame.width()) +
        " (height x width) but the sequence's frames are " + std::to_string(plan_.height) +
        " x " + std::to_string(plan_.width));
  }
  if (stream_->Ready()) throw std::logic_error("a frame is ready to be rendered first");
  Guarded([&] {
    stream_->Replan(plan_);
    stream_->Take(pushed_, frame.Wrap());
  });
  held_.push_back(Held{std::move(frame), layout});
  ++pushed_;
}

void SequenceBlur::End() {
  ended_ = true;
  stream_->End();
}

bool SequenceBlur::Ready() const { return stream_->Ready().has_value(); }

HostPixels SequenceBlur::RenderReady(int* layout) {
  if (!stream_->Ready() || held_.empty()) throw std::logic_error("no frame is ready");
  Held& held = held_.front();
  HostPixels output = held.pixels;
  Guarded([&] {
    ZoImage output_image = output.Wrap();
    stream_->Render(held.pixels.Wrap(), output_image);
  });
  *layout = held.layout;
  held_.pop_front();
  return output;
}
