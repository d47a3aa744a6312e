#include "effect/deep_blur.h"

#include <memory>
#include <stdexcept>

#include "blur/midpoint_blur_deep.h"
#include "effect/deep_frame.h"

namespace {

bool IsHostFrame(const ZoImage& image) {
  return image.channels == 4 && image.type == ZoUInt8 && image.data != nullptr;
}

bool HasSize(const ZoImage& image, int width, int height) {
  return image.width == width && image.height == height;
}

bool FitsPlan(const FramePlan& plan, const ZoImage& input, const ZoImage& field,
              const ZoImage& output) {
  const bool deep = IsDeepFrame(input) && IsDeepFrame(output);
  const bool host = IsHostFrame(input) && IsHostFrame(output);
  return (deep || host) && HasSize(input, plan.width, plan.height) &&
         HasSize(output, plan.width, plan.height) &&
         HasSize(field, plan.flow_width, plan.flow_height) && field.channels == 2 &&
         field.type == ZoFloat && field.data != nullptr;
}

// A neighbour motion frame as the blur's premultiplied source, its values
// decoded by `decoding`; null for one that is not a host frame of the plan's size.
std::unique_ptr<ZoImage> NeighbourSource(const FramePlan& plan, const ZoImage* frame,
                                         Transfer decoding) {
  if (frame == nullptr || !IsHostFrame(*frame) || !HasSize(*frame, plan.width, plan.height))
    return nullptr;
  std::unique_ptr<ZoImage> source(new ZoImage(plan.width, plan.height, 4, ZoFloat, 0));
  DeepFromHost(*frame, *source);
  ToLinearPremultiplied(*source, decoding);
  return source;
}

}  // namespace

void BlurFrameDeep(const FramePlan& plan, const ZoImage& input, const ZoImage& field,
                   float amount, const DeepBlurLight& light, ZoImage& output,
                   const NeighbourFrames& neighbours) {
  if (!FitsPlan(plan, input, field, output))
    throw std::invalid_argument("BlurFrameDeep: images of another size or kind than the plan's");
  // Without linear light the values are averaged as they are stored, only
  // premultiplied: kLinear's decoding is the identity.
  const Transfer decoded = light.linear ? light.transfer : Transfer::kLinear;
  const bool deep = IsDeepFrame(input);
  ZoImage source(plan.width, plan.height, 4, ZoFloat, 0);
  std::unique_ptr<ZoImage> blurred;
  if (!deep) blurred.reset(new ZoImage(plan.width, plan.height, 4, ZoFloat, 0));
  if (deep) {
    source.CopyPartFrom(0, 0, input, 0, 0, plan.width, plan.height);
  } else {
    DeepFromHost(input, source);
  }
  ToLinearPremultiplied(source, decoded);
  // A deep frame's neighbours would be its 8-bit motion proxies, whose values
  // stop at 1 and at 8 bits: its samples off the frame keep the edge instead.
  const std::unique_ptr<ZoImage> previous =
      deep ? nullptr : NeighbourSource(plan, neighbours.previous, decoded);
  const std::unique_ptr<ZoImage> next =
      deep ? nullptr : NeighbourSource(plan, neighbours.next, decoded);
  NeighbourFrames sources;
  sources.previous = previous.get();
  sources.next = next.get();
  ZoImage& target = deep ? output : *blurred;
  ZoMidpointMotionBlurDeep(target, source, field, amount, plan.high_quality ? 1 : 0, sources);
  FromLinearPremultiplied(target, decoded);
  if (!deep) HostFromDeep(target, output);
}
