// The per-pixel rules both ways of converting at the filter's edge share (the
// plain reference in obs/plain_pixel_conversion.h and the split, vectorised
// path in obs/pixel_conversion.h): where a pixel's bytes lie in each layout,
// and the YUV <-> RGB tables of a frame's matrix.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "image/zo_image.h"
#include "obs/frame_planes.h"

// The three bytes of a pixel's Y, U and V.
struct YuvSites {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
};

// The pixels that share one U and one V.
struct ChromaBlock {
  int across;
  int down;
};

ChromaBlock ChromaBlockOf(FrameLayout layout);

// Where one row's Y, U and V bytes lie: pixel x's Y at y[x * y_step], its U and
// V at u[c * chroma_step] and v[c * chroma_step] with c = x / across.
struct RowSites {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  int y_step;
  int chroma_step;
  int across;  // 1 or 2

  YuvSites At(int x) const {
    const std::ptrdiff_t c = static_cast<std::ptrdiff_t>(across == 2 ? x >> 1 : x) * chroma_step;
    return {y + static_cast<std::ptrdiff_t>(x) * y_step, u + c, v + c};
  }
};

RowSites RowAt(const FramePlanes& planes, int y);

inline YuvSites SitesAt(const FramePlanes& planes, int x, int y) { return RowAt(planes, y).At(x); }

// A unit value [0, 1] as a byte, rounded.
inline uint8_t ToByte(float unit) {
  const float clamped = std::min(1.0f, std::max(0.0f, unit));
  // Not negative: truncation rounds (through int, which vectorises).
  return static_cast<uint8_t>(static_cast<int>(clamped * 255.0f + 0.5f));
}

// Component k's byte (Y, U, V) as the matrix takes it: byte / 255 clamped to
// the frame's range.
inline float RangeUnit(const YuvMatrix& yuv, int k, int byte) {
  return std::min(yuv.range_max[k], std::max(yuv.range_min[k], byte / 255.0f));
}

// Each of red, green and blue as the sum of one table entry for Y, U and V
// (the range clamp and the offset folded in): red is ToByte of
// (from_y[0][Y] + from_u[0][U]) + from_v[0][V], in that order.
struct YuvToRgb {
  float from_y[3][256];
  float from_u[3][256];
  float from_v[3][256];

  explicit YuvToRgb(const YuvMatrix& yuv);

  void Convert(const YuvSites& sites, uint8_t* host) const {
    host[0] = 255;
    for (int c = 0; c < 3; ++c)
      host[1 + c] = ToByte(from_y[c][*sites.y] + from_u[c][*sites.u] + from_v[c][*sites.v]);
  }
};

// The inverse: Y, U and V (in bytes, unrounded) as sums of one table entry for
// red, green and blue.
struct RgbToYuv {
  float from_r[3][256];
  float from_g[3][256];
  float from_b[3][256];
  float low[3], high[3];  // the range, in bytes

  explicit RgbToYuv(const YuvMatrix& yuv);

  float Component(int k, const uint8_t* host) const {
    return from_r[k][host[1]] + from_g[k][host[2]] + from_b[k][host[3]];
  }

  // The value held to the range, rounded half up (the range lies in [0, 255],
  // so truncation rounds, as floor would).
  uint8_t Quantise(int k, float value) const {
    const float held = std::min(high[k], std::max(low[k], value));
    return static_cast<uint8_t>(static_cast<int>(held + 0.5f));
  }
};

// Whether two host pixels show the same colour (alpha aside).
inline bool SameColour(const uint8_t* a, const uint8_t* b) {
  return a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// One chroma block whose top left pixel is (bx, by): each changed pixel's Y,
// and the block's U and V (the mean of its pixels') when any of its pixels
// changed.
void BlockToYuv(const RgbToYuv& table, const ZoImage& blurred, const ZoImage& own,
                FramePlanes& planes, int bx, int by, ChromaBlock block);

// Where red, green, blue and alpha lie in an RGB layout's pixel (alpha -1:
// none, shown opaque and left as it was).
struct RgbOrder {
  int bytes;
  int red, green, blue, alpha;
};

RgbOrder RgbOrderOf(FrameLayout layout);

// Rows [begin, end) of an RGB layout's frame to host pixels, and back.
void RgbRowsToHost(const FramePlanes& planes, ZoImage& host, int begin, int end);
void HostRowsToRgb(const ZoImage& blurred, FramePlanes& planes, int begin, int end);
