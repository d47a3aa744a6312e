// The blur of one output frame along a measured flow field.
#pragma once

#include <memory>

#include "blur/motion_blur_driver.h"
#include "effect/blur_look.h"
#include "effect/frame_plan.h"
#include "image/zo_image.h"

// The image the blur averages: a premultiplied copy of the input for a current
// host, the input itself for an older one. Made before the flow is measured, a
// client learns of a lack of memory before it spends the flow's time.
class BlurSource {
 public:
  BlurSource(const FramePlan& plan, const ZoImage& input);  // throws ZoErr / std::bad_alloc
  const ZoImage& image() const { return *image_; }

 private:
  std::unique_ptr<ZoImage> premultiplied_;
  const ZoImage* image_;
};

// A BlurSource of a neighbour frame for BlurFromSource: null for none, and for
// one that is not a host frame of the plan's size (which the blur leaves out).
std::unique_ptr<BlurSource> MakeNeighbourSource(const FramePlan& plan, const ZoImage* frame);

// `output` = `source` blurred along `field` by `amount` in `look` (the classic
// blur, or the refined look's midpoint samples; the field is then the motion at
// the frame), unpremultiplied unless plan.older_host. The refined look takes
// what falls off the frame from `neighbours`, the frames before and after in
// the source's form (BlurSource images; blur/midpoint_blur.h); the classic
// look ignores them. A neighbour of another size or kind than the source is
// left out. Throws std::invalid_argument, with the output untouched, when
// the source or output is not a plan.width x plan.height host frame or the field
// not a plan.flow_width x plan.flow_height 2-channel ZoFloat image.
void BlurFromSource(const FramePlan& plan, const BlurSource& source, const ZoImage& field,
                    float amount, ZoImage& output, BlurLook look = BlurLook::kClassic,
                    const NeighbourFrames& neighbours = NeighbourFrames());

// `output` = `input` blurred along `field` by `amount` ("Amount of Blur", 0..10):
// premultiplies a copy first and unpremultiplies the result unless plan.older_host.
// output and input are plan.width x plan.height; `neighbours` as for
// BlurFromSource (BlurSource images of the frames before and after). Throws
// ZoErr / std::bad_alloc, std::invalid_argument as BlurFromSource.
void BlurFrame(const FramePlan& plan, const ZoImage& input, const ZoImage& field, float amount,
               ZoImage& output, BlurLook look = BlurLook::kClassic,
               const NeighbourFrames& neighbours = NeighbourFrames());
