#include "frei0r/motion_blur_filter.h"

#include <cstring>
#include <new>
#include <utility>

#include "effect/blur_amount.h"
#include "effect/effect_lock.h"
#include "effect/frame_blur.h"
#include "effect/motion_measurement.h"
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

MotionBlurFilter::MotionBlurFilter(unsigned width, unsigned height)
    : width_(static_cast<int>(width)),
      height_(static_cast<int>(height)),
      pixel_count_(static_cast<std::size_t>(width) * height),
      succession_(SharedObservedTimes(width, height)) {}

MotionBlurFilter::~MotionBlurFilter() {
  // The images and the estimator were made under the effect lock; they are given
  // back under it too, since the image library's allocator keeps process-wide
  // counts.
  std::lock_guard<std::mutex> effect_lock(EffectMutex());
  measurement_.reset();
  input_pixels_.reset();
  output_pixels_.reset();
  current_grey_.reset();
  previous_grey_.reset();
  field_.reset();
}

void MotionBlurFilter::SetParameter(int index, double value) {
  std::lock_guard<std::mutex> lock(mutex_);
  ::SetParameter(parameters_, index, value);
}

double MotionBlurFilter::GetParameter(int index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ::GetParameter(parameters_, index);
}

void MotionBlurFilter::Update(double time, const uint32_t* input, uint32_t* output) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool previous_usable = succession_.Advance(time);
  std::lock_guard<std::mutex> effect_lock(EffectMutex());
  try {
    RenderFrame(previous_usable, input, output);
  } catch (const std::bad_alloc&) {
    ForgetPreviousFrame();
    std::memmove(output, input, pixel_count_ * 4);
  } catch (const ZoErr&) {
    ForgetPreviousFrame();
    std::memmove(output, input, pixel_count_ * 4);
  }
}

bool MotionBlurFilter::PrepareFor(const FramePlan& plan) {
  if (measurement_ != nullptr && plan == plan_) return true;
  // Other parameters: the previous grey image was made for another reduction.
  previous_grey_valid_ = false;
  measurement_.reset();
  field_.reset();
  current_grey_.reset();
  previous_grey_.reset();
  plan_ = plan;
  if (!plan.HasFlow()) return false;
  measurement_.reset(new MotionMeasurement(plan));
  current_grey_ = measurement_->NewGrey();
  previous_grey_ = measurement_->NewGrey();
  field_ = measurement_->NewField();
  return true;
}

void MotionBlurFilter::RenderFrame(bool previous_usable, const uint32_t* input, uint32_t* output) {
  const FramePlan plan = PlanFrame(width_, height_, parameters_.high_quality, false);
  if (!PrepareFor(plan)) {
    std::memmove(output, input, pixel_count_ * 4);
    return;
  }
  if (input_pixels_ == nullptr) input_pixels_ = NewHostImage(width_, height_);
  RgbaToHostPixels(reinterpret_cast<const uint8_t*>(input), Bytes(*input_pixels_), pixel_count_);
  measurement_->MakeGrey(*input_pixels_, *current_grey_);
  const float amount = AmountFromFixed(AmountToFixed(parameters_.Amount()));
  const bool blurs = previous_usable && previous_grey_valid_ && amount != 0.0f;
  if (blurs) {
    measurement_->MeasureFlow(*current_grey_, *previous_grey_, *field_);
    if (output_pixels_ == nullptr) output_pixels_ = NewHostImage(width_, height_);
    BlurFrame(plan, *input_pixels_, *field_, amount, *output_pixels_);
  }
  std::swap(current_grey_, previous_grey_);
  previous_grey_valid_ = true;
  if (blurs) {
    HostPixelsToRgba(Bytes(*output_pixels_), reinterpret_cast<uint8_t*>(output), pixel_count_);
  } else {
    std::memmove(output, input, pixel_count_ * 4);
  }
}

void MotionBlurFilter::ForgetPreviousFrame() {
  previous_grey_valid_ = false;
  succession_.Reset();
}
