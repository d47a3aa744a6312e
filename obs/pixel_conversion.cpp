#include "obs/pixel_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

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

ChromaBlock ChromaBlockOf(FrameLayout layout) {
  switch (layout) {
    case FrameLayout::kI420:
    case FrameLayout::kNV12:
      return {2, 2};
    case FrameLayout::kI444:
      return {1, 1};
    default:
      return {2, 1};  // I422 and the packed 4:2:2 layouts
  }
}

// Where one row's Y, U and V bytes lie: pixel x's Y at y[x * y_step], its U and
// V at u[c * chroma_step] and v[c * chroma_step] with c = x / across.
struct RowSites {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  int y_step;
  int chroma_step;
  int across;

  YuvSites At(int x) const {
    const std::ptrdiff_t c = static_cast<std::ptrdiff_t>(x / across) * chroma_step;
    return {y + static_cast<std::ptrdiff_t>(x) * y_step, u + c, v + c};
  }
};

RowSites RowAt(const FramePlanes& planes, int y) {
  uint8_t* const row0 = planes.data[0] + static_cast<std::ptrdiff_t>(y) * planes.linesize[0];
  switch (planes.layout) {
    case FrameLayout::kYUY2:
      return {row0, row0 + 1, row0 + 3, 2, 4, 2};
    case FrameLayout::kUYVY:
      return {row0 + 1, row0, row0 + 2, 2, 4, 2};
    case FrameLayout::kYVYU:
      return {row0, row0 + 3, row0 + 1, 2, 4, 2};
    case FrameLayout::kNV12: {
      uint8_t* const uv = planes.data[1] + static_cast<std::ptrdiff_t>(y / 2) * planes.linesize[1];
      return {row0, uv, uv + 1, 1, 2, 2};
    }
    default: {
      const ChromaBlock block = ChromaBlockOf(planes.layout);
      const std::ptrdiff_t cy = y / block.down;
      return {row0, planes.data[1] + cy * planes.linesize[1],
              planes.data[2] + cy * planes.linesize[2], 1, 1, block.across};
    }
  }
}

YuvSites SitesAt(const FramePlanes& planes, int x, int y) { return RowAt(planes, y).At(x); }

uint8_t ToByte(float unit) {
  const float clamped = std::min(1.0f, std::max(0.0f, unit));
  return static_cast<uint8_t>(clamped * 255.0f + 0.5f);  // not negative: truncation rounds
}

// Each of red, green and blue as the sum of one table entry for Y, U and V
// (the range clamp and the offset folded in).
struct YuvToRgb {
  float from_y[3][256];
  float from_u[3][256];
  float from_v[3][256];

  explicit YuvToRgb(const YuvMatrix& yuv) {
    for (int c = 0; c < 3; ++c) {
      const float* row = yuv.m + 4 * c;
      for (int b = 0; b < 256; ++b) {
        float unit[3];
        for (int k = 0; k < 3; ++k)
          unit[k] = std::min(yuv.range_max[k], std::max(yuv.range_min[k], b / 255.0f));
        from_y[c][b] = row[0] * unit[0] + row[3];
        from_u[c][b] = row[1] * unit[1];
        from_v[c][b] = row[2] * unit[2];
      }
    }
  }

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

  explicit RgbToYuv(const YuvMatrix& yuv) {
    double a[3][3], offset[3];
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) a[r][c] = yuv.m[4 * r + c];
      offset[r] = yuv.m[4 * r + 3];
    }
    double inverse[3][3];
    Invert(a, inverse);
    for (int k = 0; k < 3; ++k) {
      const double base = -(inverse[k][0] * offset[0] + inverse[k][1] * offset[1] +
                            inverse[k][2] * offset[2]);
      for (int b = 0; b < 256; ++b) {
        from_r[k][b] = static_cast<float>(255.0 * (inverse[k][0] * b / 255.0 + base));
        from_g[k][b] = static_cast<float>(255.0 * inverse[k][1] * b / 255.0);
        from_b[k][b] = static_cast<float>(255.0 * inverse[k][2] * b / 255.0);
      }
      low[k] = std::max(0.0f, yuv.range_min[k] * 255.0f);
      high[k] = std::min(255.0f, yuv.range_max[k] * 255.0f);
    }
  }

  float Component(int k, const uint8_t* host) const {
    return from_r[k][host[1]] + from_g[k][host[2]] + from_b[k][host[3]];
  }

  uint8_t Quantise(int k, float value) const {
    const float held = std::min(high[k], std::max(low[k], value));
    return static_cast<uint8_t>(std::floor(held + 0.5f));
  }

  // A matrix a frame comes with is invertible (it shows distinct colours); a
  // singular one gives zeros, not a division by zero.
  static void Invert(const double a[3][3], double out[3][3]) {
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    const double scale = det == 0.0 ? 0.0 : 1.0 / det;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
        out[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) * scale;
      }
    }
  }
};

bool SameColour(const uint8_t* a, const uint8_t* b) { return std::memcmp(a + 1, b + 1, 3) == 0; }

void YuvToHost(const FramePlanes& planes, ZoImage& host) {
  const YuvToRgb table(planes.yuv);
  for (int y = 0; y < planes.height; ++y) {
    const RowSites row = RowAt(planes, y);
    uint8_t* out = host.PixelAddress(0, y);
    for (int x = 0; x < planes.width; ++x, out += 4) table.Convert(row.At(x), out);
  }
}

// One chroma block: each changed pixel's Y, and the block's U and V when any
// of its pixels changed.
void BlockToYuv(const RgbToYuv& table, const ZoImage& blurred, const ZoImage& own,
                FramePlanes& planes, int bx, int by, ChromaBlock block) {
  float u = 0.0f, v = 0.0f;
  int count = 0;
  bool changed = false;
  for (int y = by; y < std::min(by + block.down, planes.height); ++y) {
    for (int x = bx; x < std::min(bx + block.across, planes.width); ++x) {
      const uint8_t* pixel = blurred.PixelAddress(x, y);
      if (!SameColour(pixel, own.PixelAddress(x, y))) {
        *SitesAt(planes, x, y).y = table.Quantise(0, table.Component(0, pixel));
        changed = true;
      }
      u += table.Component(1, pixel);
      v += table.Component(2, pixel);
      ++count;
    }
  }
  if (!changed) return;
  const YuvSites sites = SitesAt(planes, bx, by);
  *sites.u = table.Quantise(1, u / count);
  *sites.v = table.Quantise(2, v / count);
}

void HostToYuv(const ZoImage& blurred, const ZoImage& own, FramePlanes& planes) {
  const RgbToYuv table(planes.yuv);
  const ChromaBlock block = ChromaBlockOf(planes.layout);
  for (int by = 0; by < planes.height; by += block.down)
    for (int bx = 0; bx < planes.width; bx += block.across)
      BlockToYuv(table, blurred, own, planes, bx, by, block);
}

// Where red, green, blue and alpha lie in an RGB layout's pixel (alpha -1:
// none, shown opaque and left as it was).
struct RgbOrder {
  int bytes;
  int red, green, blue, alpha;
};

RgbOrder RgbOrderOf(FrameLayout layout) {
  switch (layout) {
    case FrameLayout::kRGBA:
      return {4, 0, 1, 2, 3};
    case FrameLayout::kBGRA:
      return {4, 2, 1, 0, 3};
    case FrameLayout::kBGRX:
      return {4, 2, 1, 0, -1};
    default:
      return {3, 2, 1, 0, -1};  // BGR3
  }
}

void RgbToHost(const FramePlanes& planes, ZoImage& host) {
  const RgbOrder order = RgbOrderOf(planes.layout);
  for (int y = 0; y < planes.height; ++y) {
    const uint8_t* in = planes.data[0] + static_cast<std::ptrdiff_t>(y) * planes.linesize[0];
    uint8_t* out = host.PixelAddress(0, y);
    for (int x = 0; x < planes.width; ++x, in += order.bytes, out += 4) {
      out[0] = order.alpha < 0 ? 255 : in[order.alpha];
      out[1] = in[order.red];
      out[2] = in[order.green];
      out[3] = in[order.blue];
    }
  }
}

void HostToRgb(const ZoImage& blurred, FramePlanes& planes) {
  const RgbOrder order = RgbOrderOf(planes.layout);
  for (int y = 0; y < planes.height; ++y) {
    uint8_t* out = planes.data[0] + static_cast<std::ptrdiff_t>(y) * planes.linesize[0];
    const uint8_t* in = blurred.PixelAddress(0, y);
    for (int x = 0; x < planes.width; ++x, in += 4, out += order.bytes) {
      if (order.alpha >= 0) out[order.alpha] = in[0];
      out[order.red] = in[1];
      out[order.green] = in[2];
      out[order.blue] = in[3];
    }
  }
}

}  // namespace

void PlanesToHost(const FramePlanes& planes, ZoImage& host) {
  if (IsYuv(planes.layout)) {
    YuvToHost(planes, host);
  } else {
    RgbToHost(planes, host);
  }
}

void HostToPlanes(const ZoImage& blurred, const ZoImage& own, FramePlanes& planes) {
  if (IsYuv(planes.layout)) {
    HostToYuv(blurred, own, planes);
  } else {
    HostToRgb(blurred, planes);
  }
}
