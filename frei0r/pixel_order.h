// frei0r's RGBA8888 pixels (red, green, blue, alpha in memory) and the effect's
// host pixels (alpha, red, green, blue), both with straight alpha.
#pragma once

#include <cstddef>
#include <cstdint>

// `count` pixels from frei0r order into host order. The buffers do not overlap.
void RgbaToHostPixels(const uint8_t* rgba, uint8_t* host, std::size_t count);

// `count` pixels from host order into frei0r order. The buffers do not overlap.
void HostPixelsToRgba(const uint8_t* host, uint8_t* rgba, std::size_t count);

// Whether `count` pixels in frei0r order hold the same values as `count` pixels
// in host order.
bool SameAsHostPixels(const uint8_t* rgba, const uint8_t* host, std::size_t count);
