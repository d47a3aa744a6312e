// Stand-in for the effect core's motion measurement (see effect/frame_plan.h).
#pragma once

#include <memory>

#include "effect/frame_plan.h"
#include "image/zo_image.h"

// Forward declarations suffice for the unique_ptr members as long as the constructor and
// destructor are defined where both types are complete.
class ZoFlowEstimator;
struct GreyWorkImages;

class MotionMeasurement {
 public:
  explicit MotionMeasurement(const FramePlan& plan);
  ~MotionMeasurement();
  MotionMeasurement(const MotionMeasurement&) = delete;
  MotionMeasurement& operator=(const MotionMeasurement&) = delete;

  const FramePlan& plan() const { return plan_; }
  std::unique_ptr<ZoImage> NewGrey() const;
  std::unique_ptr<ZoImage> NewField() const;
  void MakeGrey(const ZoImage& frame, ZoImage& grey);
  // The current grey comes first and the previous one second. `field` is written, and its size
  // must be the plan's flow size, as NewField makes it.
  void MeasureFlow(const ZoImage& current_grey, const ZoImage& previous_grey, ZoImage& field);

 private:
  FramePlan plan_;
  std::unique_ptr<GreyWorkImages> work_;
  std::unique_ptr<ZoFlowEstimator> estimator_;
};
