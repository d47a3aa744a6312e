#include "effect/frame_blur.h"

#include "blur/flow_motion_blur.h"
#include "effect/pixel_functors.h"

BlurSource::BlurSource(const FramePlan& plan, const ZoImage& input) : image_(&input) {
  if (plan.older_host) return;
  premultiplied_.reset(new ZoImage(input.width, input.height, 4, ZoUInt8, 0));
  premultiplied_->CopyPartFrom(0, 0, input, 0, 0, input.width, input.height);
  Premultiply premultiply;
  premultiplied_->MapInPlace(premultiply);
  image_ = premultiplied_.get();
}

void BlurFromSource(const FramePlan& plan, const BlurSource& source, const ZoImage& field,
                    float amount, ZoImage& output) {
  ZoFlowMotionBlur(output, source.image(), field, amount, plan.high_quality ? 1 : 0);
  if (!plan.older_host) {
    Unpremultiply unpremultiply;
    output.MapInPlace(unpremultiply);
  }
}

void BlurFrame(const FramePlan& plan, const ZoImage& input, const ZoImage& field, float amount,
               ZoImage& output) {
  const BlurSource source(plan, input);
  BlurFromSource(plan, source, field, amount, output);
}
