// The effect core's interface over the library functions that host/render.cpp
// and cli/flow_export.cpp call; used only while the core is not in the tree.
#include <cmath>
#include <limits>

#include "blur/flow_motion_blur.h"
#include "effect/blur_amount.h"
#include "effect/effect_lock.h"
#include "effect/frame_blur.h"
#include "effect/motion_measurement.h"
#include "flow/flow_estimator.h"
#include "host/grey_frames.h"
#include "host/pixel_functors.h"

// Integer division drops the remainder: 1921 x 1081 gives a 960 x 540 field at reduction 2 and 480
// x 270 at reduction 4. A side shorter than the reduction gives 0, which HasFlow refuses.
FramePlan PlanFrame(int width, int height, bool high_quality, bool older_host) {
  FramePlan plan;
  plan.width = width;
  plan.height = height;
  plan.reduction = high_quality ? 2 : 4;
  plan.flow_width = width / plan.reduction;
  plan.flow_height = height / plan.reduction;
  plan.high_quality = high_quality;
  plan.older_host = older_host;
  return plan;
}

// The work images and the estimator are sized once from the plan and reused by later calls, so
// another plan needs another object.
MotionMeasurement::MotionMeasurement(const FramePlan& plan)
    : plan_(plan),
      work_(new GreyWorkImages(
          GreyReduction{plan.width, plan.height, plan.high_quality, plan.older_host})),
      estimator_(new ZoFlowEstimator(plan.flow_width, plan.flow_height)) {}

// Defined here because unique_ptr can only delete complete types, and the header merely
// forward-declares both.
MotionMeasurement::~MotionMeasurement() = default;

std::unique_ptr<ZoImage> MotionMeasurement::NewGrey() const {
  return std::unique_ptr<ZoImage>(new ZoImage(plan_.flow_width, plan_.flow_height, 1, ZoFloat, 0));
}

// Two floats a pixel, u then v. The memory is not cleared, so the values mean nothing before
// MeasureFlow has run.
std::unique_ptr<ZoImage> MotionMeasurement::NewField() const {
  return std::unique_ptr<ZoImage>(new ZoImage(plan_.flow_width, plan_.flow_height, 2, ZoFloat, 0));
}

void MotionMeasurement::MakeGrey(const ZoImage& frame, ZoImage& grey) {
  MakeReducedGrey(frame, GreyReduction{plan_.width, plan_.height, plan_.high_quality,
                                       plan_.older_host},
                  *work_, grey);
}

void MotionMeasurement::MeasureFlow(const ZoImage& current_grey, const ZoImage& previous_grey,
                                    ZoImage& field) {
  estimator_->ComputeFlow(field, current_grey, previous_grey);
}

void BlurFrame(const FramePlan& plan, const ZoImage& input, const ZoImage& field, float amount,
               ZoImage& output) {
  if (plan.older_host) {
    ZoFlowMotionBlur(output, input, field, amount, plan.high_quality ? 1 : 0);
    return;
  }
  // The const input must stay as it is, so its colours are premultiplied in a copy. Only the
  // output is turned back to straight alpha.
  ZoImage source(input.width, input.height, 4, ZoUInt8, 0);
  source.CopyPartFrom(0, 0, input, 0, 0, input.width, input.height);
  Premultiply premultiply;
  source.MapInPlace(premultiply);
  ZoFlowMotionBlur(output, source, field, amount, plan.high_quality ? 1 : 0);
  Unpremultiply unpremultiply;
  output.MapInPlace(unpremultiply);
}

std::mutex& EffectMutex() {
  static std::mutex mutex;
  return mutex;
}

// Rounds to 16.16 fixed point: 0.3 x 65536 = 19660.8 becomes 19661. NaN gives 0.
int32_t AmountToFixed(double amount) {
  if (std::isnan(amount)) return 0;
  const double scaled = std::round(amount * 65536.0);
  // Held at the limits before the cast, since converting an out-of-range double to an integer is
  // undefined. An amount of 40000 would scale to 2621440000 and ends at 2147483647.
  if (scaled <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (scaled >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(scaled);
}

float AmountFromFixed(int32_t fixed) { return static_cast<float>(fixed) / 65536.0f; }
