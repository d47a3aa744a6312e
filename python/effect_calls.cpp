/*
 * Drives the core's motion stream for Python callers. The one-off functions build a stream, plan
 * it for the frame's size, use it once and drop it. SequenceBlur keeps one stream between calls:
 * Push feeds it a frame, and once a frame is ready RenderReady must take it before the next Push.
 * held_ queues the pushed frames not yet rendered, oldest first, and pushed_ numbers the frames
 * and tells whether the size is fixed yet. When guarded work throws, both are reset along with the
 * stream.
 */
#include "python/effect_calls.h"

#include <cstring>
#include <new>
#include <optional>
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
  // Any ZoErr is reported as out of memory; other exceptions pass through unchanged.
  try {
    work();
  } catch (const ZoErr&) {
    throw std::bad_alloc();
  }
}

// The field's values, rows top to bottom.
void CopyField(const ZoImage& field, FlowValues& values) {
  // Goes row by row because the field's stride may differ from the packed values. Each position
  // holds two floats, so at width 5 row 3 starts at index 30.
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

// The frames of one frame's short stream, each on its motion frame: the frame
// before as a neighbour, the frame, the frame after while the look waits for
// one; then the end.
void TakeOneOff(MotionStream& stream, const FramePixels& current, const FramePixels* previous,
                const FramePixels* next) {
  // The current frame is at time 1 whether or not there is a previous one, so its neighbours are
  // always one step away.
  if (previous != nullptr) stream.Take(0, previous->MotionWrap(), true);
  stream.Take(1, current.MotionWrap());
  if (next != nullptr && !stream.Ready()) stream.Take(2, next->MotionWrap());
  stream.End();
}

// high_quality is not carried over here: it goes into the plan through PlanFrame.
StreamSettings StreamSettingsOf(const BlurSettings& settings) {
  StreamSettings stream_settings;
  stream_settings.look = settings.look;
  stream_settings.amount = settings.amount;
  stream_settings.linear = settings.linear;
  stream_settings.transfer = settings.transfer;
  return stream_settings;
}

}  // namespace

// The trip through fixed point leaves only amounts that the fixed format can hold.
float HostAmount(double amount) { return AmountFromFixed(AmountToFixed(amount)); }

ZoImage FlowValues::Wrap() const {
  // The image borrows `uv`, so the values must outlive it and must not be resized meanwhile. A row
  // of 100 positions is 800 bytes.
  return ZoImage(const_cast<float*>(uv.data()), width, height,
                 width * 2 * static_cast<int>(sizeof(float)), 2, ZoFloat, 0);
}

FramePixels BlurOne(const BlurSettings& settings, const FramePixels& current,
                    const FramePixels& motion_current, const FramePixels* motion_previous,
                    const FramePixels* motion_next, bool motion_frames_blurred) {
  FramePixels output = current;  // what the host shows whenever nothing is blurred
  WithStandardErrors([&] {
    StreamSettings stream_settings = StreamSettingsOf(settings);
    stream_settings.motion_frames_blurred = motion_frames_blurred;
    MotionStream stream(stream_settings);
    // The size comes from `current`, the picture to be blurred, while the motion is taken from
    // motion_current. The plan has to be set before the stream takes frames.
    stream.Replan(PlanFrame(current.width(), current.height(), settings.high_quality, false));
    TakeOneOff(stream, motion_current, motion_previous, motion_next);
    ZoImage output_image = output.Wrap();
    stream.Render(current.Wrap(), output_image);
  });
  return output;
}

FramePixels BlurAlongOne(const BlurSettings& settings, const FramePixels& current,
                         const FlowValues& given, const FramePixels* previous,
                         const FramePixels* next) {
  FramePixels output = current;
  WithStandardErrors([&] {
    MotionStream stream(StreamSettingsOf(settings));
    stream.Replan(PlanFrame(current.width(), current.height(), settings.high_quality, false));
    ZoImage output_image = output.Wrap();
    // The neighbours as the stream takes motion frames (MotionWrap).
    struct MotionImage {
      // The wrapper lets emplace build the image in place from MotionWrap's result, without
      // copying or moving a ZoImage.
      explicit MotionImage(const FramePixels& pixels) : image(pixels.MotionWrap()) {}
      ZoImage image;
    };
    // `around` points into these two, so they are declared in the same scope as the render call
    // and live until it returns.
    std::optional<MotionImage> previous_image, next_image;
    NeighbourFrames around;
    if (previous != nullptr) around.previous = &previous_image.emplace(*previous).image;
    if (next != nullptr) around.next = &next_image.emplace(*next).image;
    stream.RenderAlong(0, current.Wrap(), output_image, given.Wrap(), 1.0f, StreamProgress(),
                       around);
  });
  return output;
}

FlowValues MeasureOne(bool high_quality, BlurLook look, const FramePixels& current,
                      const FramePixels* previous, const FramePixels* next) {
  const FramePlan plan = PlanFrame(current.width(), current.height(), high_quality, false);
  // These zeros are the answer when the stream reports nothing measured. The stream gets the same
  // plan, so a measured field and `values` agree in size.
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

SequenceBlur::SequenceBlur(const BlurSettings& settings)
    : settings_(settings), stream_(new MotionStream(StreamSettingsOf(settings))) {}

SequenceBlur::~SequenceBlur() = default;

template <typename Work>
void SequenceBlur::Guarded(Work&& work) {
  // The queue and the stream must stay in step, so a failure empties both. With pushed_ back at 0
  // the next frame may have a new size. ended_ is not reset: a sequence that has ended stays
  // ended.
  try {
    WithStandardErrors(work);
  } catch (...) {
    held_.clear();
    pushed_ = 0;
    stream_->Restart();
    throw;
  }
}

void SequenceBlur::PlanFor(const FramePixels& frame) {
  // The first frame sets the plan, and later ones must match its size. This runs outside Guarded,
  // so a frame of the wrong size is refused without losing the frames already held.
  if (pushed_ == 0) {
    plan_ = PlanFrame(frame.width(), frame.height(), settings_.high_quality, false);
  } else if (frame.width() != plan_.width || frame.height() != plan_.height) {
    throw std::invalid_argument(
        "frame is " + std::to_string(frame.height()) + " x " + std::to_string(frame.width()) +
        " (height x width) but the sequence's frames are " + std::to_string(plan_.height) +
        " x " + std::to_string(plan_.width));
  }
}

void SequenceBlur::Push(FramePixels frame, int layout) {
  if (ended_) throw std::logic_error("the sequence has ended");
  PlanFor(frame);
  if (stream_->Ready()) throw std::logic_error("a frame is ready to be rendered first");
  Guarded([&] {
    stream_->Replan(plan_);
    stream_->Take(pushed_, frame.MotionWrap());
  });
  // Queued only after the stream has taken the frame, so the order of held_ matches the order of
  // the stream's times.
  held_.push_back(Held{std::move(frame), layout});
  ++pushed_;
}

// Only Push and RenderAlong refuse after this; held frames can still be rendered while Ready() is
// true.
void SequenceBlur::End() {
  ended_ = true;
  stream_->End();
}

bool SequenceBlur::Ready() const { return stream_->Ready().has_value(); }

FramePixels SequenceBlur::RenderReady(int* layout) {
  if (!stream_->Ready() || held_.empty()) throw std::logic_error("no frame is ready");
  // A reference into the queue: if the guarded work throws, held_ is cleared and this dangles, but
  // the exception leaves before it is used again.
  Held& held = held_.front();
  FramePixels output = held.pixels;
  Guarded([&] {
    ZoImage output_image = output.Wrap();
    stream_->Render(held.pixels.Wrap(), output_image);
  });
  *layout = held.layout;
  // Popped last, since the render and the layout both read from the held frame.
  held_.pop_front();
  return output;
}

FramePixels SequenceBlur::RenderAlong(const FramePixels& frame, const FlowValues& given) {
  if (ended_) throw std::logic_error("the sequence has ended");
  // A given field and measured motion cannot be mixed while pushed frames are waiting for their
  // turn.
  if (!held_.empty()) throw std::logic_error("frames are held: the sequence measures its motion");
  PlanFor(frame);
  FramePixels output = frame;
  Guarded([&] {
    stream_->Replan(plan_);
    ZoImage output_image = output.Wrap();
    stream_->RenderAlong(pushed_, frame.Wrap(), output_image, given.Wrap());
  });
  // Counts as a frame of the sequence, so the next one gets a later time and must have the same
  // size.
  ++pushed_;
  return output;
}
