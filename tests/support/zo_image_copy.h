// A copy of a ZoImage, for tests that run a faster path and its plain copy on
// the same start.
#pragma once

#include <memory>

#include "image/zo_image.h"

inline std::unique_ptr<ZoImage> CopyOf(const ZoImage& image) {
  std::unique_ptr<ZoImage> copy(
      new ZoImage(image.width, image.height, image.channels, image.type, 0));
  copy->CopyPartFrom(0, 0, image, 0, 0, image.width, image.height);
  return copy;
}
