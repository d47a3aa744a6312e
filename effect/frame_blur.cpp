#include "effect/frame_blur.h"

#include <stdexcept>

#include "blur/flow_motion_blur.h"
#include "effect/pixel_functors.h"

namespace {

bool HasSize(const ZoImage& image, int width, int height) {
  return image.width == width && image.height == height;
}

bool IsHostFrame(const ZoImage& image) {
  return image.channels == 4 && image.type == ZoUInt8 && image.data != nullptr;
}

}  // namespace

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
  // A client's images of other sizes would leave the output unblurred but
  // unpremultiplied: a clear error instead.
  if (!HasSize(source.image(), plan.width, plan.height) || !HasSize(output, plan.width, plan.height) ||
      !IsHostFrame(output) || !IsHostFrame(source.image()) ||
      !HasSize(field, plan.flow_width, plan.flow_height) || field.channels != 2 ||
      field.type != ZoFloat)
    throw std::invalid_argument("BlurFrame: images of another size or kind than the plan's");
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
