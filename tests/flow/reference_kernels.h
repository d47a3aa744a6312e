// Plain per-pixel statements of the flow estimation's steps, written with
// ReadPixel, WritePixel and ZoImage::SampleBilinear, for checking the optimised
// loops bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "image/zo_image.h"

namespace flow_test {

inline float ReadAt(const ZoImage& image, int x, int y) {
  float value;
  image.ReadPixel(x, y, &value);
  return value;
}

// Each gradient is the difference of two three-pixel sums on opposite sides, over 6. Neighbours
// are clamped to the image, so the divisor stays while the span shrinks at a border: on a ramp
// whose value is x, the inside gives 6 / 6 = 1 and x = 0 gives 3 / 6 = 0.5.
inline void ReferenceGradients(const ZoImage& image, ZoImage& grad_x, ZoImage& grad_y) {
  const int w = image.width;
  const int h = image.height;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int xl = std::max(x - 1, 0), xr = std::min(x + 1, w - 1);
      const int yt = std::max(y - 1, 0), yb = std::min(y + 1, h - 1);
      const float sx = ReadAt(image, xr, yt) + ReadAt(image, xr, y) + ReadAt(image, xr, yb) -
                       ReadAt(image, xl, yt) - ReadAt(image, xl, y) - ReadAt(image, xl, yb);
      const float sy = ReadAt(image, xl, yb) + ReadAt(image, x, yb) + ReadAt(image, xr, yb) -
                       ReadAt(image, xl, yt) - ReadAt(image, x, yt) - ReadAt(image, xr, yt);
      // 1.0 / 6 is a double, so the product is rounded to float once; a float factor could change
      // the last bit.
      const float gx = static_cast<float>(sx * (1.0 / 6));
      const float gy = static_cast<float>(sy * (1.0 / 6));
      grad_x.WritePixel(x, y, &gx);
      grad_y.WritePixel(x, y, &gy);
    }
  }
}

inline void ReferenceTensor(const ZoImage& grad_x, const ZoImage& grad_y, ZoImage& tensor) {
  for (int y = 0; y < tensor.height; ++y) {
    for (int x = 0; x < tensor.width; ++x) {
      const float gx = ReadAt(grad_x, x, y);
      const float gy = ReadAt(grad_y, x, y);
      const float t[3] = {gx * gx, gx * gy, gy * gy};
      tensor.WritePixel(x, y, t);
    }
  }
}

// The flow leads from `previous` to `current`, so it is subtracted to find the earlier position:
// with u = 2.5, pixel x = 10 is compared with `previous` at 7.5.
inline void ReferenceMismatch(const ZoImage& previous, const ZoImage& current,
                              const ZoImage& grad_x, const ZoImage& grad_y, const ZoImage& flow,
                              ZoImage& mismatch) {
  const float max_x = static_cast<float>(previous.width - 1);
  const float max_y = static_cast<float>(previous.height - 1);
  for (int y = 0; y < previous.height; ++y) {
    for (int x = 0; x < previous.width; ++x) {
      float uv[2];
      flow.ReadPixel(x, y, uv);
      const float sx = static_cast<float>(x) - uv[0];
      const float sy = static_cast<float>(y) - uv[1];
      float m[2] = {0.0f, 0.0f};
      // A position outside the image, or a NaN one, fails these comparisons and leaves the
      // mismatch at zero.
      if (0.0f <= sx && sx <= max_x && 0.0f <= sy && sy <= max_y) {
        float sample;
        previous.SampleBilinear(sx, sy, &sample);
        const float dt = sample - ReadAt(current, x, y);
        m[0] = dt * ReadAt(grad_x, x, y);
        m[1] = dt * ReadAt(grad_y, x, y);
      }
      mismatch.WritePixel(x, y, m);
    }
  }
}

// Adds the solution of the symmetric 2x2 system by Cramer's rule; d is the negated determinant,
// and the numerators are negated to match. With s = {2, 0, 1} and m = {4, 3}, d is -2 and the step
// is (-4 / -2, -6 / -2) = (2, 3).
inline void ReferenceSolve(ZoImage& flow, const ZoImage& tensor, const ZoImage& mismatch) {
  for (int y = 0; y < flow.height; ++y) {
    for (int x = 0; x < flow.width; ++x) {
      float s[3], m[2], f[2];
      tensor.ReadPixel(x, y, s);
      mismatch.ReadPixel(x, y, m);
      flow.ReadPixel(x, y, f);
      const float d = s[1] * s[1] - s[0] * s[2];
      // One pixel's own products from ReferenceTensor give d = 0 apart from rounding, so a step
      // needs a tensor gathered over several pixels.
      if (std::fabs(d) > 0.1f) {
        f[0] = f[0] + (s[1] * m[1] - s[2] * m[0]) / d;
        f[1] = f[1] + (s[1] * m[0] - s[0] * m[1]) / d;
      }
      flow.WritePixel(x, y, f);
    }
  }
}

// Corners map to corners: from 5 to 9 pixels the scale is 1 / (8 / 4) = 0.5, so x = 8 reads coarse
// position 4. `fine` needs at least two pixels each way, or the scale is not finite.
inline void ReferenceUpsample(ZoImage& fine, const ZoImage& coarse) {
  const float sx = 1.0f / (static_cast<float>(fine.width - 1) / static_cast<float>(coarse.width - 1));
  const float sy =
      1.0f / (static_cast<float>(fine.height - 1) / static_cast<float>(coarse.height - 1));
  for (int y = 0; y < fine.height; ++y) {
    for (int x = 0; x < fine.width; ++x) {
      float uv[2];
      coarse.SampleBilinear(static_cast<float>(x) * sx, static_cast<float>(y) * sy, uv);
      const float doubled[2] = {2.0f * uv[0], 2.0f * uv[1]};
      fine.WritePixel(x, y, doubled);
    }
  }
}

// The five-tap smoothing of one line by the written rule: in-range taps only,
// double sums, the weighted sum divided by the weight sum.
inline void ReferenceSmoothLine(std::vector<float>& line) {
  const float k[5] = {0.05f, 0.25f, 0.4f, 0.25f, 0.05f};
  const int n = static_cast<int>(line.size());
  // A separate buffer, so that later taps still read unsmoothed values.
  std::vector<float> out(line.size());
  for (int x = 0; x < n; ++x) {
    double sum = 0.0, weights = 0.0;
    for (int t = 0; t < 5; ++t) {
      const int j = x - 2 + t;
      if (j < 0 || j >= n) continue;
      sum += static_cast<double>(k[t]) * line[j];
      // At x = 0 of a longer line the weights sum to 0.4 + 0.25 + 0.05 = 0.7; dividing by that
      // keeps a constant line constant.
      weights += k[t];
    }
    out[x] = static_cast<float>(sum / weights);
  }
  line = out;
}

// Rows first, then columns over the stored row results. Each pass rounds to float, so swapping
// them could change bits.
inline void ReferencePyramidSmooth(ZoImage& image) {
  std::vector<float> line;
  for (int y = 0; y < image.height; ++y) {
    line.resize(image.width);
    for (int x = 0; x < image.width; ++x) line[x] = ReadAt(image, x, y);
    ReferenceSmoothLine(line);
    for (int x = 0; x < image.width; ++x) image.WritePixel(x, y, &line[x]);
  }
  for (int x = 0; x < image.width; ++x) {
    line.resize(image.height);
    for (int y = 0; y < image.height; ++y) line[y] = ReadAt(image, x, y);
    ReferenceSmoothLine(line);
    for (int y = 0; y < image.height; ++y) image.WritePixel(x, y, &line[y]);
  }
}

}  // namespace flow_test
