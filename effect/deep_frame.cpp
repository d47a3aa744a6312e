/*
 * Converts four-channel frames between 8-bit and float, with byte 255 standing for 1.0 and alpha
 * in channel 0. Each conversion checks both images first and throws before writing anything. The
 * rows are then split into ranges that run in parallel, which works because each row reads and
 * writes only its own pixels.
 */
#include "effect/deep_frame.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "image/parallel_split.h"

namespace {

bool IsHostFrame(const ZoImage& image) {
  return image.channels == 4 && image.type == ZoUInt8 && image.data != nullptr;
}

bool SameSize(const ZoImage& a, const ZoImage& b) {
  return a.width == b.width && a.height == b.height;
}

// Runs `pixel(const float* argb, uint8_t* out)` over every pixel pair of a deep
// frame and a host frame of its size, rows in parallel.
template <typename PixelWork>
void ForEachDeepToHostPixel(const ZoImage& deep, ZoImage& host, PixelWork pixel) {
  const int width = deep.width;
  ForEachRange(deep.height, 4 * static_cast<int64_t>(width), [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y) {
      const uint8_t* in = deep.PixelAddress(0, y);
      uint8_t* out = host.PixelAddress(0, y);
      for (int x = 0; x < width; ++x, in += deep.pixel_stride, out += host.pixel_stride) {
        float argb[4];
        // Copied through a local array because the row is addressed as bytes; this needs no float
        // alignment and breaks no aliasing rule.
        std::memcpy(argb, in, sizeof argb);
        pixel(argb, out);
      }
    }
  });
}

// Only the deep image is tested for positive dimensions; the size match carries that over to the
// host image.
void CheckDeepAndHost(const ZoImage& deep, const ZoImage& host, const char* what) {
  if (!IsDeepFrame(deep) || !IsHostFrame(host) || !SameSize(deep, host))
    throw std::invalid_argument(std::string(what) + ": a deep and a host frame of one size");
}

}  // namespace

bool IsDeepFrame(const ZoImage& image) {
  // The division gives the whole pixels that fit in one row stride; fewer than `width` would make
  // neighbouring rows overlap.
  return image.channels == 4 && image.type == ZoFloat && image.data != nullptr &&
         image.width > 0 && image.height > 0 &&
         image.row_stride / image.pixel_stride >= image.width;
}

void DeepFromHost(const ZoImage& host, ZoImage& deep) {
  CheckDeepAndHost(deep, host, "DeepFromHost");
  const int width = host.width;
  ForEachRange(host.height, 4 * static_cast<int64_t>(width), [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y) {
      const uint8_t* in = host.PixelAddress(0, y);
      uint8_t* out = deep.PixelAddress(0, y);
      for (int x = 0; x < width; ++x, in += host.pixel_stride, out += deep.pixel_stride) {
        float argb[4];
        for (int k = 0; k < 4; ++k) argb[k] = static_cast<float>(in[k]) / 255.0f;
        std::memcpy(out, argb, sizeof argb);
      }
    }
  });
}

void HostFromDeep(const ZoImage& deep, ZoImage& host) {
  CheckDeepAndHost(deep, host, "HostFromDeep");
  // No transfer curve is applied, so this mirrors DeepFromHost: values keep whatever encoding they
  // had.
  ForEachDeepToHostPixel(deep, host, [](const float* argb, uint8_t* out) {
    for (int k = 0; k < 4; ++k) out[k] = UInt8FromFloat(argb[k]);
  });
}

void MotionProxyFromDeep(const ZoImage& deep, Transfer transfer, ZoImage& host) {
  CheckDeepAndHost(deep, host, "MotionProxyFromDeep");
  // Only linear input goes through the sRGB curve; other transfers are already encoded and are
  // stored as they are. Linear 0.18 becomes about 0.46, so roughly byte 118 instead of 46.
  const bool encodes = transfer == Transfer::kLinear;
  ForEachDeepToHostPixel(deep, host, [encodes](const float* argb, uint8_t* out) {
    // Alpha is coverage, not light, so it skips the curve.
    out[0] = UInt8FromFloat(argb[0]);
    for (int k = 1; k < 4; ++k)
      out[k] = UInt8FromFloat(encodes ? EncodeTransfer(argb[k], Transfer::kSrgb) : argb[k]);
  });
}
