/*
 * Moves alpha between last place and first place, pixel by pixel, without changing a value. The
 * two conversions are exact inverses, and the comparison applies the same mapping without writing.
 */
#include "frei0r/pixel_order.h"

void RgbaToHostPixels(const uint8_t* rgba, uint8_t* host, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, rgba += 4, host += 4) {
    // Bytes 10, 20, 30, 255 become 255, 10, 20, 30.
    host[0] = rgba[3];
    host[1] = rgba[0];
    host[2] = rgba[1];
    host[3] = rgba[2];
  }
}

void HostPixelsToRgba(const uint8_t* host, uint8_t* rgba, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, rgba += 4, host += 4) {
    rgba[0] = host[1];
    rgba[1] = host[2];
    rgba[2] = host[3];
    rgba[3] = host[0];
  }
}

bool SameAsHostPixels(const uint8_t* rgba, const uint8_t* host, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, rgba += 4, host += 4) {
    if (rgba[0] != host[1] || rgba[1] != host[2] || rgba[2] != host[3] || rgba[3] != host[0])
      return false;
  }
  return true;
}
