/*
 * Turns each RGBA frame a host hands in into a blurred or unchanged one, under one mutex that also
 * covers the parameters. A call first meets the test for a repeat of the last rendered frame,
 * which is answered from the stored pixels. Otherwise the succession decides whether the previous
 * frame may be measured against, and the frame is converted to host order, blurred and converted
 * back. A failure on the way copies the input through and resets the succession.
 */
#include "frei0r/motion_blur_filter.h"

#include <cstring>
#include <new>

#include "amount/blur_amount.h"
#include "effect/frame_plan.h"
#include "effect/motion_sequence.h"
#include "frei0r/pixel_order.h"
#include "image/zo_error.h"

namespace {

constexpr unsigned kLargestSide = 1u << 15;

// A frei0r host frame in host order, wrapped for the core.
std::unique_ptr<ZoImage> NewHostImage(int width, int height) {
  return std::unique_ptr<ZoImage>(new ZoImage(width, height, 4, ZoUInt8, 0));
}

// An image the library allocated is packed (rows of width x 4 bytes), as frei0r
// frames are, so a frame converts in one pass.
uint8_t* Bytes(ZoImage& image) { return image.PixelAddress(0, 0); }

}  // namespace

bool MotionBlurFilter::AcceptsSize(unsigned width, unsigned height) {
  return width >= 1 && height >= 1 && width <= kLargestSide && height <= kLargestSide;
}

// Accepted sides fit an int, so the casts keep their values. The time record behind succession_ is
// shared by all instances of this size, while motion_ belongs to this one.
MotionBlurFilter::MotionBlurFilter(unsigned width, unsigned height)
    : width_(static_cast<int>(width)),
      height_(static_cast<int>(height)),
      pixel_count_(static_cast<std::size_t>(width) * height),
      succession_(SharedObservedTimes(width, height)),
      motion_(new MotionSequence()) {}

// Defined here because the header only forward declares MotionSequence, and unique_ptr needs the
// complete type to delete it.
MotionBlurFilter::~MotionBlurFilter() = default;

void MotionBlurFilter::SetParameter(int index, double value) {
  // Waits for a running Update, so a frame is rendered with one set of values throughout.
  std::lock_guard<std::mutex> lock(mutex_);
  ::SetParameter(parameters_, index, value);
}

double MotionBlurFilter::GetParameter(int index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ::GetParameter(parameters_, index);
}

void MotionBlurFilter::Update(double time, const uint32_t* input, uint32_t* output) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Tested before Advance, which would note a repeated time. With times 0, 0.04, 0.04, 0.08 the
  // second 0.04 would make the gap at 0.08 count as 0, and that frame would lose its predecessor.
  if (RepeatsLastCall(time, input)) {
    RepeatLastCall(input, output);
    return;
  }
  // RenderFrame overwrites the stored pixels and may throw or return early, so the old record must
  // not outlive this point.
  last_call_.kept = false;
  const bool previous_usable = succession_.Advance(time);
  try {
    RenderFrame(time, previous_usable, input, output);
  } catch (const std::bad_alloc&) {
    // The session has dropped its greys: the next frame starts afresh.
    succession_.Reset();
    std::memmove(output, input, pixel_count_ * 4);
  } catch (const ZoErr&) {
    succession_.Reset();
    std::memmove(output, input, pixel_count_ * 4);
  }
}

float MotionBlurFilter::RenderedAmount() const {
  return AmountFromFixed(AmountToFixed(parameters_.Amount()));
}

// Calls without a time are consecutive frames (frame_succession.h), never the
// same one again.
bool MotionBlurFilter::RepeatsLastCall(double time, const uint32_t* input) const {
  // kept comes first because input_pixels_ is null until a frame has been rendered; the comparison
  // of whole frames comes last, as the costliest.
  return last_call_.kept && !IsMissingTime(time) && IsSameTime(time, last_call_.time) &&
         parameters_.high_quality == last_call_.high_quality &&
         RenderedAmount() == last_call_.amount &&
         SameAsHostPixels(reinterpret_cast<const uint8_t*>(input), Bytes(*input_pixels_),
                          pixel_count_);
}

void MotionBlurFilter::RepeatLastCall(const uint32_t* input, uint32_t* output) const {
  if (last_call_.blurred) {
    HostPixelsToRgba(Bytes(*output_pixels_), reinterpret_cast<uint8_t*>(output), pixel_count_);
  } else {
    std::memmove(output, input, pixel_count_ * 4);
  }
}

void MotionBlurFilter::RenderFrame(double time, bool previous_usable, const uint32_t* input,
                                   uint32_t* output) {
  motion_->Replan(PlanFrame(width_, height_, parameters_.high_quality, false));
  if (!motion_->Measures()) {
    std::memmove(output, input, pixel_count_ * 4);
    return;
  }
  // Made on first need and reused, since an instance's size never changes.
  if (input_pixels_ == nullptr) input_pixels_ = NewHostImage(width_, height_);
  if (output_pixels_ == nullptr) output_pixels_ = NewHostImage(width_, height_);
  RgbaToHostPixels(reinterpret_cast<const uint8_t*>(input), Bytes(*input_pixels_), pixel_count_);
  const float amount = RenderedAmount();
  const bool blurred =
      motion_->BlurInStream(*input_pixels_, previous_usable, amount, *output_pixels_);
  if (blurred) {
    HostPixelsToRgba(Bytes(*output_pixels_), reinterpret_cast<uint8_t*>(output), pixel_count_);
  } else {
    std::memmove(output, input, pixel_count_ * 4);
  }
  // Recorded only once nothing more can throw, so kept implies that both images belong to this
  // call.
  last_call_ = RenderedCall{true, time, amount, parameters_.high_quality, blurred};
}
