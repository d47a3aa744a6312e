// The motion between two frames of one plan: their reduced grey images and the
// flow between them.
#pragma once

#include <memory>

#include "effect/blur_look.h"
#include "effect/frame_plan.h"
#include "image/zo_image.h"

class DisFlowEstimator;
class ZoFlowEstimator;
struct GreyWorkImages;

// A new plan.flow_width x plan.flow_height 2-channel ZoFloat image.
std::unique_ptr<ZoImage> NewFlowField(const FramePlan& plan);

// The two reduced grey images and the flow between them, for frames of one plan.
// Keeps its estimators and working images between frames; reuse it while the
// plan is the same. The dense inverse search's estimator is made on its first use.
class MotionMeasurement {
 public:
  explicit MotionMeasurement(const FramePlan& plan);  // throws ZoErr / std::bad_alloc
  virtual ~MotionMeasurement();

  MotionMeasurement(const MotionMeasurement&) = delete;
  MotionMeasurement& operator=(const MotionMeasurement&) = delete;

  const FramePlan& plan() const { return plan_; }

  // A new flow_width x flow_height 1-channel ZoFloat image.
  std::unique_ptr<ZoImage> NewGrey() const;
  // A new flow_width x flow_height 2-channel ZoFloat image.
  std::unique_ptr<ZoImage> NewField() const;

  // The reduced grey image of a motion frame (a smaller frame counts as
  // transparent outside its bounds; a larger one contributes its top-left part).
  // Throws std::invalid_argument for a grey not of NewGrey's size and kind or a
  // frame that is not 4-channel 8-bit.
  void MakeGrey(const ZoImage& frame, ZoImage& grey);

  // The flow of `current_grey` against `previous_grey` into `field` (reduced
  // pixels; the vector at a pixel of the current frame points to where its
  // content was in the previous). Throws std::invalid_argument for images not of
  // NewGrey's and NewField's size and kind; measured with the estimator
  // `flow` names.
  void MeasureFlow(const ZoImage& current_grey, const ZoImage& previous_grey, ZoImage& field,
                   LookFlow flow = LookFlow::kLucasKanade);

  // The flows of `current_grey` against `previous_grey` and against `next_grey`:
  // the fields of MeasureFlow(current, previous) and MeasureFlow(current, next),
  // with the current grey's pyramid made once for both. Throws as MeasureFlow.
  void MeasureFlowPair(const ZoImage& current_grey, const ZoImage& previous_grey,
                       const ZoImage& next_grey, ZoImage& against_previous, ZoImage& against_next,
                       LookFlow flow = LookFlow::kLucasKanade);

  // The full-size working images that MakeGrey needs, made now if not yet there
  // (MakeGrey makes them on first use otherwise).
  void ReserveWorkImages();
  // Gives the working images back; the next MakeGrey makes them again. A client
  // that keeps the measurement between far-apart frames holds no full-size
  // images in between.
  void ReleaseWorkImages();

 private:
  FramePlan plan_;
  DisFlowEstimator& Dis();

  std::unique_ptr<ZoFlowEstimator> estimator_;
  std::unique_ptr<DisFlowEstimator> dis_;
  std::unique_ptr<GreyWorkImages> work_;
};
