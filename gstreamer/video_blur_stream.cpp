#include "gstreamer/video_blur_stream.h"

#include <new>
#include <stdexcept>
#include <utility>

#include "amount/amount_range.h"
#include "amount/blur_amount.h"
#include "effect/motion_stream.h"
#include "image/zo_error.h"

namespace {

// A frame that goes out as it came in.
OutputFrame Unblurred(FrameTag tag) {
  OutputFrame output;
  output.tag = std::move(tag);
  return output;
}

}  // namespace

VideoBlurStream::VideoBlurStream(BlurLook look) : look_(look), amount_(kAmountDefault) {}

VideoBlurStream::~VideoBlurStream() = default;

int64_t VideoBlurStream::FramesHeld() const { return FramesAfter(look_); }

void VideoBlurStream::Configure(double amount, bool high_quality) {
  amount_ = amount;
  high_quality_ = high_quality;
}

// Runs `work`; when the core runs out of memory, the frames held and not yet
// rendered go out unblurred (the late ones not at all) and the stream starts
// afresh.
template <typename Work>
void VideoBlurStream::Guarded(Work&& work) {
  try {
    work();
    return;
  } catch (const ZoErr&) {
  } catch (const std::bad_alloc&) {
  }
  for (Kept& frame : kept_) {
    if (!frame.rendered && !frame.late) outputs_.push_back(Unblurred(std::move(frame.tag)));
  }
  kept_.clear();
  if (stream_) stream_->Restart();
}

void VideoBlurStream::Push(HostImage frame, FrameTag tag, bool late) {
  if (!kept_.empty() && (kept_.back().pixels.width() != frame.width() ||
                         kept_.back().pixels.height() != frame.height())) {
    End();
  }
  Guarded([&] {
    ApplySettings(frame.width(), frame.height());
    kept_.push_back(Kept{next_index_++, std::move(frame), std::move(tag), late, false});
    TakeNewest();
    RenderReady(late);
    ForgetRendered();
  });
}

void VideoBlurStream::End() {
  Guarded([&] {
    if (stream_) {
      stream_->End();
      // A late frame ends it: a look holds one frame at most, so none is after it.
      while (const std::optional<int64_t> ready = stream_->Ready()) {
        Kept& frame = KeptFrame(*ready);
        if (frame.late) break;
        RenderKept(frame);
      }
    }
  });
  Restart();
}

void VideoBlurStream::Restart() {
  kept_.clear();
  if (stream_) stream_->Restart();
}

std::deque<OutputFrame> VideoBlurStream::TakeOutputs() { return std::exchange(outputs_, {}); }

// A stream for the amount as a host delivers it and the frame's plan; a new
// amount or plan is made again from the frames kept.
void VideoBlurStream::ApplySettings(int width, int height) {
  const FramePlan plan = PlanFrame(width, height, high_quality_, false);
  const float amount = AmountFromFixed(AmountToFixed(amount_));
  const bool new_amount = !stream_ || stream_->settings().amount != amount;
  if (new_amount) {
    StreamSettings settings;
    settings.look = look_;
    settings.amount = amount;
    stream_.reset(new MotionStream(settings));
  }
  if (new_amount || stream_->plan() != plan) {
    stream_->Replan(plan);
    Retake();
  }
}

// The frame just kept, into the stream. A frame that starts the stream of a look
// that holds no frame is only measured against, and goes out as it came.
void VideoBlurStream::TakeNewest() {
  Kept& frame = kept_.back();
  const bool starts = !stream_->last_taken().has_value();
  if (starts && FramesHeld() == 0) {
    stream_->Take(frame.index, frame.pixels.Wrap(), true);
    frame.rendered = true;
    if (!frame.late) outputs_.push_back(Unblurred(std::move(frame.tag)));
    return;
  }
  stream_->Take(frame.index, frame.pixels.Wrap());
}

// The frames the newest one made ready: rendered, or passed over when either it
// or the newest frame is late.
void VideoBlurStream::RenderReady(bool late_now) {
  while (const std::optional<int64_t> ready = stream_->Ready()) {
    Kept& frame = KeptFrame(*ready);
    if (late_now || frame.late) {
      PassOver(frame);
    } else {
      RenderKept(frame);
    }
  }
}

void VideoBlurStream::RenderKept(Kept& frame) {
  OutputFrame output = Unblurred(frame.tag);
  output.pixels = frame.pixels;
  ZoImage output_image = output.pixels.Wrap();
  output.blurred = stream_->Render(frame.pixels.Wrap(), output_image).blurred;
  if (!output.blurred) output.pixels = HostImage();
  frame.rendered = true;
  frame.tag.reset();
  outputs_.push_back(std::move(output));
}

// The ready frame is left out: the stream goes on from it as from a frame
// rendered, made again from the frames kept (their greys only, no measurement).
void VideoBlurStream::PassOver(Kept& frame) {
  frame.rendered = true;
  frame.tag.reset();
  ForgetRendered();
  Retake();
}

// The stream afresh from the frames kept: the last one rendered as the
// neighbour the next is measured against, then those still to render.
void VideoBlurStream::Retake() {
  stream_->Restart();
  for (const Kept& frame : kept_) stream_->Take(frame.index, frame.pixels.Wrap(), frame.rendered);
}

// Keeps of the frames rendered only the last one.
void VideoBlurStream::ForgetRendered() {
  while (kept_.size() > 1 && kept_[1].rendered) kept_.pop_front();
}

VideoBlurStream::Kept& VideoBlurStream::KeptFrame(int64_t index) {
  for (Kept& frame : kept_) {
    if (frame.index == index) return frame;
  }
  throw std::logic_error("VideoBlurStream: the ready frame is not kept");
}
