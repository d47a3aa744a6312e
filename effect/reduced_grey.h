// Turning a motion frame into the small grey image the flow is measured on.
#pragma once

#include <memory>

#include "effect/frame_plan.h"
#include "image/zo_image.h"

// The full-size (and, for a reduction by 4, half-size) grey images that making a
// reduced grey works through; freed with the object.
struct GreyWorkImages {
  explicit GreyWorkImages(const FramePlan& plan);
  std::unique_ptr<ZoImage> full_grey;
  std::unique_ptr<ZoImage> half_grey;
};

// Luminance of every pixel of `frame` at full size (of its premultiplied colour
// unless plan.older_host), then reduced into `reduced`. A frame smaller than the
// output counts as transparent (grey 0) outside its bounds; a larger one
// contributes its top-left part.
void MakeReducedGrey(const ZoImage& frame, const FramePlan& plan, GreyWorkImages& work,
                     ZoImage& reduced);
