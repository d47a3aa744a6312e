#include "mlt/neighbour_blur.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "amount/amount_range.h"
#include "amount/blur_amount.h"
#include "effect/frame_plan.h"
#include "effect/motion_stream.h"
#include "image/zo_error.h"

NeighbourBlur::NeighbourBlur() = default;
NeighbourBlur::~NeighbourBlur() = default;

double AmountInRange(double amount) {
  if (std::isnan(amount)) return kAmountMin;
  return std::min(std::max(amount, kAmountMin), kAmountMax);
}

float BlurAmountOf(const LinkSettings& settings) {
  return AmountFromFixed(AmountToFixed(AmountInRange(settings.amount)));
}

bool BlursAnything(const LinkSettings& settings) { return BlurAmountOf(settings) != 0.0f; }

SharedHostImage NeighbourBlur::Render(const LinkSettings& settings, int64_t index,
                                      HostImage input, ClipFrames& clip) {
  return Render(settings, index, std::make_shared<const HostImage>(std::move(input)), clip);
}

SharedHostImage NeighbourBlur::Render(const LinkSettings& settings, int64_t index,
                                      SharedHostImage input, ClipFrames& clip) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (last_ && last_->index == index && last_->settings == settings &&
      (last_->input == input || *last_->input == *input))
    return last_->output;
  SharedHostImage output = RenderThroughStream(settings, index, input, clip);
  last_ = Rendered{settings, index, std::move(input), output};
  return output;
}

SharedHostImage NeighbourBlur::RenderThroughStream(const LinkSettings& settings, int64_t index,
                                                   const SharedHostImage& input,
                                                   ClipFrames& clip) {
  const float amount = BlurAmountOf(settings);
  if (amount == 0.0f) {
    if (stream_) stream_->Restart();
    return input;
  }
  try {
    UseStreamFor(settings, amount);
    stream_->Replan(PlanFrame(input->width(), input->height(), settings.high_quality, false));
    TakeFramesUpTo(index, *input, clip);
    auto output = std::make_shared<HostImage>(*input);  // shown wherever nothing is blurred
    ZoImage output_image = output->Wrap();
    stream_->Render(input->Wrap(), output_image);
    return output;
  } catch (const ZoErr&) {
  } catch (const std::bad_alloc&) {
  }
  // The stream has let go of what it kept; the next frame starts afresh.
  return input;
}

// A stream with the settings' look and amount: the one there when they are its
// own, else a new one.
void NeighbourBlur::UseStreamFor(const LinkSettings& settings, float amount) {
  if (stream_ && stream_settings_ == settings) return;
  StreamSettings stream;
  stream.look = settings.look;
  stream.amount = amount;
  stream_.reset(new MotionStream(stream));
  stream_settings_ = settings;
  stream_ended_ = false;
}

// The stream brought to frame `index`: where it does not go on from the frame
// before, afresh from the frame before `index` as a neighbour; then `index`
// itself and the frames after it until the look has what it needs (the end of
// the clip ends the stream).
void NeighbourBlur::TakeFramesUpTo(int64_t index, const HostImage& input, ClipFrames& clip) {
  const bool goes_on = stream_->Waiting() ? *stream_->Waiting() == index
                                          : !stream_ended_ && stream_->last_taken() == index - 1;
  if (!goes_on) {
    stream_->Restart();
    stream_ended_ = false;
    if (const HostImage* previous = clip.At(index - 1))
      stream_->Take(index - 1, previous->Wrap(), true);
  }
  if (stream_->last_taken() != index) stream_->Take(index, input.Wrap());
  while (!stream_->Ready()) {
    const int64_t after = *stream_->last_taken() + 1;
    const HostImage* frame = clip.At(after);
    if (frame == nullptr) {
      stream_->End();
      stream_ended_ = true;
      break;
    }
    stream_->Take(after, frame->Wrap());
  }
}
