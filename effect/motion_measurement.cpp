/*
 * Measures motion between frames in two stages: each 8-bit frame becomes a reduced grey image,
 * then greys are compared to fill flow fields. The object holds the plan and the costly helpers,
 * so they are reused from frame to frame. One estimator is built at once, while the dense inverse
 * search one and the grey work images wait until first needed. Calls on one object must not
 * overlap, since these members are shared and created without a lock here.
 */
#include "effect/motion_measurement.h"

#include <stdexcept>

#include "effect/reduced_grey.h"
#include "flow/dis_flow.h"
#include "flow/flow_estimator.h"

namespace {

bool IsImageOf(const ZoImage& image, const FramePlan& plan, int channels) {
  return image.width == plan.flow_width && image.height == plan.flow_height &&
         image.channels == channels && image.type == ZoFloat && image.data != nullptr;
}

}  // namespace

std::unique_ptr<ZoImage> NewFlowField(const FramePlan& plan) {
  return std::unique_ptr<ZoImage>(new ZoImage(plan.flow_width, plan.flow_height, 2, ZoFloat, 0));
}

// Built for the plan's flow size, which every later image must match; another plan needs another
// object.
MotionMeasurement::MotionMeasurement(const FramePlan& plan)
    : plan_(plan), estimator_(new ZoFlowEstimator(plan.flow_width, plan.flow_height)) {}

// Defaulted here, where the estimator headers are included, so that the members are destroyed as
// complete types.
MotionMeasurement::~MotionMeasurement() = default;

std::unique_ptr<ZoImage> MotionMeasurement::NewGrey() const {
  return std::unique_ptr<ZoImage>(new ZoImage(plan_.flow_width, plan_.flow_height, 1, ZoFloat, 0));
}

std::unique_ptr<ZoImage> MotionMeasurement::NewField() const { return NewFlowField(plan_); }

// Calling this early brings a failed allocation forward to a convenient moment; repeated calls
// keep the existing images.
void MotionMeasurement::ReserveWorkImages() {
  if (work_ == nullptr) work_.reset(new GreyWorkImages(plan_));
}

// Frees the memory between uses. The next MakeGrey simply makes the images again.
void MotionMeasurement::ReleaseWorkImages() { work_.reset(); }

void MotionMeasurement::MakeGrey(const ZoImage& frame, ZoImage& grey) {
  if (!IsImageOf(grey, plan_, 1) || frame.channels != 4 || frame.type != ZoUInt8)
    throw std::invalid_argument("MakeGrey: a grey or frame of another size or kind");
  ReserveWorkImages();
  MakeReducedGrey(frame, plan_, *work_, grey);
}

// If construction throws, dis_ stays null and the next call tries again.
DisFlowEstimator& MotionMeasurement::Dis() {
  if (dis_ == nullptr) dis_.reset(new DisFlowEstimator(plan_.flow_width, plan_.flow_height));
  return *dis_;
}

void MotionMeasurement::MeasureFlow(const ZoImage& current_grey, const ZoImage& previous_grey,
                                    ZoImage& field, LookFlow flow) {
  if (!IsImageOf(current_grey, plan_, 1) || !IsImageOf(previous_grey, plan_, 1) ||
      !IsImageOf(field, plan_, 2))
    throw std::invalid_argument("MeasureFlow: images of another size or kind than the plan's");
  // The look's choice of flow picks the estimator; both take the output field first, then the
  // current grey, then the previous.
  if (flow == LookFlow::kDenseInverseSearch) {
    Dis().ComputeFlow(field, current_grey, previous_grey);
  } else {
    estimator_->ComputeFlow(field, current_grey, previous_grey);
  }
}

void MotionMeasurement::MeasureFlowPair(const ZoImage& current_grey, const ZoImage& previous_grey,
                                        const ZoImage& next_grey, ZoImage& against_previous,
                                        ZoImage& against_next, LookFlow flow) {
  // All five images are checked before either estimator runs, so a mismatch leaves both fields
  // unwritten. Both flows start from the current grey, the form MotionAtFrame combines.
  if (!IsImageOf(current_grey, plan_, 1) || !IsImageOf(previous_grey, plan_, 1) ||
      !IsImageOf(next_grey, plan_, 1) || !IsImageOf(against_previous, plan_, 2) ||
      !IsImageOf(against_next, plan_, 2))
    throw std::invalid_argument("MeasureFlowPair: images of another size or kind than the plan's");
  if (flow == LookFlow::kDenseInverseSearch) {
    Dis().ComputeFlowPair(against_previous, against_next, current_grey, previous_grey, next_grey);
  } else {
    estimator_->ComputeFlowPair(against_previous, against_next, current_grey, previous_grey,
                                next_grey);
  }
}
