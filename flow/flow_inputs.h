// What a flow estimator takes and gives, checked the same way by both
// estimators: grey images of the base size in, a field of two float channels out.
#pragma once

#include "image/element_types.h"
#include "image/zo_image.h"

// A one-channel float image of exactly `width` x `height`.
inline bool IsGreyInput(const ZoImage& image, int width, int height) {
  return image.type == ZoFloat && image.channels == 1 && image.width == width &&
         image.height == height;
}

// `out` takes W x H pixels of two float channels.
inline bool CanReceiveFlow(const ZoImage& out, int width, int height) {
  return out.channels >= 2 && out.width >= width && out.height >= height &&
         LookupConverter(out.type, ZoFloat) != nullptr;
}
