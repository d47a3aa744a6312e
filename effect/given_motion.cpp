/*
 * Brings a supplied motion field to the size and units the blur expects. A field at the flow's
 * size is only scaled; one at the frame's size is averaged block by block, and its vectors are
 * shortened as well, because they count frame pixels while the result counts reduced ones. Size
 * and kind are checked before the first write.
 */
#include "effect/given_motion.h"

#include <stdexcept>

namespace {

bool IsField(const ZoImage& image) {
  return image.channels == 2 && image.type == ZoFloat && image.data != nullptr;
}

std::string SizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// The mean of the block of `given` behind flow pixel (x, y).
void BlockMean(const ZoImage& given, int reduction, int x, int y, float mean[2]) {
  // Plain averages of u and v. When the flow size is the frame size divided and rounded down,
  // blocks stay inside the frame: at width 641 and reduction 2 the last of 320 blocks covers
  // columns 638 and 639, and column 640 goes unused.
  float u = 0.0f, v = 0.0f;
  for (int dy = 0; dy < reduction; ++dy) {
    const float* row = reinterpret_cast<const float*>(given.PixelAddress(x * reduction, y * reduction + dy));
    for (int dx = 0; dx < reduction; ++dx) {
      u += row[2 * dx];
      v += row[2 * dx + 1];
    }
  }
  const float count = static_cast<float>(reduction * reduction);
  mean[0] = u / count;
  mean[1] = v / count;
}

}  // namespace

bool GivenMotionFits(const FramePlan& plan, int width, int height) {
  return (width == plan.flow_width && height == plan.flow_height) ||
         (width == plan.width && height == plan.height);
}

std::string GivenMotionSizes(const FramePlan& plan) {
  return SizeText(plan.width, plan.height) + " (the frame) or " +
         SizeText(plan.flow_width, plan.flow_height) + " (the flow)";
}

void BringGivenMotionToPlan(const FramePlan& plan, const ZoImage& given, float scale,
                            ZoImage& field) {
  if (!IsField(given) || !IsField(field) || !GivenMotionFits(plan, given.width, given.height) ||
      field.width != plan.flow_width || field.height != plan.flow_height)
    throw std::invalid_argument("BringGivenMotionToPlan: images of another size or kind");
  const bool at_flow_size = given.width == plan.flow_width && given.height == plan.flow_height;
  // With reduction 2, scale 1 and u values 8, 8, 6, 6 in a block, the mean is 7 and the stored u
  // is 7 * 0.5 = 3.5 reduced pixels.
  const float per_pixel = at_flow_size ? scale : scale / static_cast<float>(plan.reduction);
  for (int y = 0; y < field.height; ++y) {
    float* out = reinterpret_cast<float*>(field.PixelAddress(0, y));
    for (int x = 0; x < field.width; ++x) {
      float uv[2];
      if (at_flow_size) {
        const float* in = reinterpret_cast<const float*>(given.PixelAddress(x, y));
        uv[0] = in[0];
        uv[1] = in[1];
      } else {
        BlockMean(given, plan.reduction, x, y, uv);
      }
      out[2 * x] = uv[0] * per_pixel;
      out[2 * x + 1] = uv[1] * per_pixel;
    }
  }
}
