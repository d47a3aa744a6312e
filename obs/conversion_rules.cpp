/*
 * Works out where a pixel's bytes lie in a frame layout and turns them into host pixels (alpha,
 * red, green, blue) and back. For YUV, the two constructors expand a frame's matrix and its
 * inverse into 256-entry tables, so converting a pixel takes only lookups and additions at the
 * addresses RowAt gives. BlockToYuv compares two host images while writing back, so a block
 * without a difference keeps its bytes and loses nothing to rounding. RGB layouts need no matrix:
 * their rows are only reordered by RgbOrderOf's offsets.
 */
#include "obs/conversion_rules.h"

#include <algorithm>

namespace {

// A matrix a frame comes with is invertible (it shows distinct colours); a
// singular one gives zeros, not a division by zero.
void Invert(const double a[3][3], double out[3][3]) {
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  const double scale = det == 0.0 ? 0.0 : 1.0 / det;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // c picks the rows of a and r its columns, which gives the transposed cofactors an inverse
      // needs. The cyclic indices also supply the signs: r = 0, c = 1 gives a[2][1] * a[0][2] -
      // a[2][2] * a[0][1], already negated.
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      out[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) * scale;
    }
  }
}

}  // namespace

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

RowSites RowAt(const FramePlanes& planes, int y) {
  uint8_t* const row0 = planes.data[0] + static_cast<std::ptrdiff_t>(y) * planes.linesize[0];
  switch (planes.layout) {
    case FrameLayout::kYUY2:
      return {row0, row0 + 1, row0 + 3, 2, 4, 2};
    case FrameLayout::kUYVY:
      // Four bytes hold two pixels: pixel 3 has c = 1, so its Y is at byte 1 + 3 * 2 = 7, its U at
      // 4 and its V at 6.
      return {row0 + 1, row0, row0 + 2, 2, 4, 2};
    case FrameLayout::kYVYU:
      return {row0, row0 + 3, row0 + 1, 2, 4, 2};
    case FrameLayout::kNV12: {
      uint8_t* const uv = planes.data[1] + static_cast<std::ptrdiff_t>(y / 2) * planes.linesize[1];
      return {row0, uv, uv + 1, 1, 2, 2};
    }
    default: {
      const ChromaBlock block = ChromaBlockOf(planes.layout);
      // Rows 4 and 5 of I420 share chroma row 2; with down = 1 each row has its own.
      const std::ptrdiff_t cy = y / block.down;
      return {row0, planes.data[1] + cy * planes.linesize[1],
              planes.data[2] + cy * planes.linesize[2], 1, 1, block.across};
    }
  }
}

YuvToRgb::YuvToRgb(const YuvMatrix& yuv) {
  for (int c = 0; c < 3; ++c) {
    const float* row = yuv.m + 4 * c;
    for (int b = 0; b < 256; ++b) {
      float unit[3];
      for (int k = 0; k < 3; ++k) unit[k] = RangeUnit(yuv, k, b);
      // The offset goes into the Y entry alone, so that the sum of three entries counts it once.
      from_y[c][b] = row[0] * unit[0] + row[3];
      from_u[c][b] = row[1] * unit[1];
      from_v[c][b] = row[2] * unit[2];
    }
  }
}

RgbToYuv::RgbToYuv(const YuvMatrix& yuv) {
  double a[3][3], offset[3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) a[r][c] = yuv.m[4 * r + c];
    offset[r] = yuv.m[4 * r + 3];
  }
  double inverse[3][3];
  Invert(a, inverse);
  for (int k = 0; k < 3; ++k) {
    // From rgb = a * yuv + offset follows yuv = inverse * rgb - inverse * offset; base is that
    // constant last term, carried by the red table alone.
    const double base = -(inverse[k][0] * offset[0] + inverse[k][1] * offset[1] +
                          inverse[k][2] * offset[2]);
    for (int b = 0; b < 256; ++b) {
      from_r[k][b] = static_cast<float>(255.0 * (inverse[k][0] * b / 255.0 + base));
      from_g[k][b] = static_cast<float>(255.0 * inverse[k][1] * b / 255.0);
      from_b[k][b] = static_cast<float>(255.0 * inverse[k][2] * b / 255.0);
    }
    // Not capped above: Quantise applies high last, so high wins if the two ever cross.
    low[k] = std::max(0.0f, yuv.range_min[k] * 255.0f);
    // Held in [0, 255] too (a range a frame comes with lies there), so that
    // every quantised value is a byte.
    high[k] = std::min(255.0f, std::max(0.0f, yuv.range_max[k] * 255.0f));
  }
}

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
      // Unchanged pixels count too, as the whole block shares one U and V. At an odd frame's
      // corner a 2 x 2 block has a single pixel, hence the running count.
      u += table.Component(1, pixel);
      v += table.Component(2, pixel);
      ++count;
    }
  }
  // A block wholly outside the frame also leaves here, before the division by a zero count.
  if (!changed) return;
  const YuvSites sites = SitesAt(planes, bx, by);
  *sites.u = table.Quantise(1, u / count);
  *sites.v = table.Quantise(2, v / count);
}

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

void RgbRowsToHost(const FramePlanes& planes, ZoImage& host, int begin, int end) {
  const RgbOrder order = RgbOrderOf(planes.layout);
  for (int y = begin; y < end; ++y) {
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

void HostRowsToRgb(const ZoImage& blurred, FramePlanes& planes, int begin, int end) {
  const RgbOrder order = RgbOrderOf(planes.layout);
  for (int y = begin; y < end; ++y) {
    // Each row starts from linesize, so padding after the last pixel stays untouched.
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
