// Copying a ZoImage and finding the first byte where two of them differ, for
// tests that compare a faster path with its plain copy byte for byte.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/zo_image.h"

inline std::unique_ptr<ZoImage> CopyOf(const ZoImage& image) {
  std::unique_ptr<ZoImage> copy(
      new ZoImage(image.width, image.height, image.channels, image.type, 0));
  copy->CopyPartFrom(0, 0, image, 0, 0, image.width, image.height);
  return copy;
}

// Empty when the two images hold the same bytes, else the first (x, y) that
// differs and its byte.
inline std::string FirstDifference(const ZoImage& expected, const ZoImage& actual) {
  const int bytes = expected.pixel_stride;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      const uint8_t* a = expected.PixelAddress(x, y);
      const uint8_t* b = actual.PixelAddress(x, y);
      for (int i = 0; i < bytes; ++i) {
        if (a[i] != b[i])
          return "first difference at (" + std::to_string(x) + ", " + std::to_string(y) +
                 "), byte " + std::to_string(i) + ": " + std::to_string(a[i]) + " vs " +
                 std::to_string(b[i]);
      }
    }
  }
  return "";
}
