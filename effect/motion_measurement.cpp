#include "effect/motion_measurement.h"

#include "effect/reduced_grey.h"
#include "flow/flow_estimator.h"

std::unique_ptr<ZoImage> NewFlowField(const FramePlan& plan) {
  return std::unique_ptr<ZoImage>(new ZoImage(plan.flow_width, plan.flow_height, 2, ZoFloat, 0));
}

MotionMeasurement::MotionMeasurement(const FramePlan& plan)
    : plan_(plan), estimator_(new ZoFlowEstimator(plan.flow_width, plan.flow_height)) {}

MotionMeasurement::~MotionMeasurement() = default;

std::unique_ptr<ZoImage> MotionMeasurement::NewGrey() const {
  return std::unique_ptr<ZoImage>(new ZoImage(plan_.flow_width, plan_.flow_height, 1, ZoFloat, 0));
}

std::unique_ptr<ZoImage> MotionMeasurement::NewField() const { return NewFlowField(plan_); }

void MotionMeasurement::ReserveWorkImages() {
  if (work_ == nullptr) work_.reset(new GreyWorkImages(plan_));
}

void MotionMeasurement::ReleaseWorkImages() { work_.reset(); }

void MotionMeasurement::MakeGrey(const ZoImage& frame, ZoImage& grey) {
  ReserveWorkImages();
  MakeReducedGrey(frame, plan_, *work_, grey);
}

void MotionMeasurement::MeasureFlow(const ZoImage& current_grey, const ZoImage& previous_grey,
                                    ZoImage& field) {
  estimator_->ComputeFlow(field, current_grey, previous_grey);
}
