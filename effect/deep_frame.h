// Deep frames: a frame at more than 8 bits a channel, as the clients that read
// 16-bit and float files hand it to the effect. A deep frame is a ZoImage of 4
// ZoFloat channels in the host frame's order (alpha, red, green, blue), straight
// alpha, 0..1 nominal; values above 1 or below 0 are kept as they are (float
// highlights). Here are the one rule for each conversion in and out of it.
#pragma once

#include <cstdint>

#include "effect/linear_light.h"
#include "image/zo_image.h"

// 4 channels of ZoFloat with pixels to hold, each row no shorter than its
// pixels (a client's frame of shorter rows would be read past its end).
bool IsDeepFrame(const ZoImage& image);

// 8-bit host pixels to deep: v / 255. Both images of one size; throws
// std::invalid_argument otherwise, nothing written.
void DeepFromHost(const ZoImage& host, ZoImage& deep);
// Deep to 8-bit host pixels: round-half-up of clamp(v, 0, 1) * 255 (NaN gives 0).
// Both images of one size; throws std::invalid_argument otherwise.
void HostFromDeep(const ZoImage& deep, ZoImage& host);

// The one rule for every 16-bit reader and writer (PNG, TIFF, Python uint16).
inline float FloatFromUInt16(uint16_t v) { return static_cast<float>(v) / 65535.0f; }
inline uint16_t UInt16FromFloat(float v) {
  if (!(v > 0.0f)) return 0;  // NaN too
  if (v >= 1.0f) return 65535;
  return static_cast<uint16_t>(v * 65535.0f + 0.5f);
}

// One channel value to 8 bits, HostFromDeep's rule.
inline uint8_t UInt8FromFloat(float v) {
  if (!(v > 0.0f)) return 0;  // NaN too
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

// The 8-bit frame the flow is measured on, made from a deep frame: a frame of
// kLinear values is encoded with the sRGB curve first (so the estimator sees
// what a viewer sees), then every channel goes to 8 bits by HostFromDeep's rule.
// Frames of another transfer are display-encoded already. Both of one size;
// throws std::invalid_argument otherwise.
void MotionProxyFromDeep(const ZoImage& deep, Transfer transfer, ZoImage& host);
