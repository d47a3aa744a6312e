// Variational refinement of one level's flow: the warp and its data terms made
// once, then fixed-point iterations of robust weights and red-black sweeps.
#include "flow/dis_refine.h"

#include <cmath>
#include <cstdint>
#include <memory>

#include "flow/clamped_sample.h"
#include "flow/level_kernels.h"
#include "image/parallel_split.h"

namespace {

// Squared floor of the gradients in the normalisation of each constancy term,
// so that flat places, where the image says nothing of the motion, weigh little.
constexpr float kNormalisationFloor = 0.25f;
// The robust penalty's epsilon, squared.
constexpr float kRobustEpsilonSquare = 1e-6f;

// Per pixel: the brightness residual's coefficients (ix, iy, iz), then those of
// the two gradient residuals (xx, xy, xz) and (yx, yy, yz), each row normalised;
// du, dv and 1 multiply them. All zero where the warp leaves the image.
constexpr int kDataChannels = 9;
// Per pixel: the data system (a11, a12, a22, b1, b2) and the smoothness weights
// of the edges to the right and below.
constexpr int kSystemChannels = 7;

std::unique_ptr<ZoImage> NewFloatImage(int width, int height, int channels) {
  return std::unique_ptr<ZoImage>(new ZoImage(width, height, channels, ZoFloat, 0));
}

// Scales a residual's coefficients by 1 / sqrt(|gradient|^2 + floor).
void Normalise(float* coefficients) {
  const float scale = 1.0f / std::sqrt(coefficients[0] * coefficients[0] +
                                       coefficients[1] * coefficients[1] + kNormalisationFloor);
  for (int i = 0; i < 3; ++i) coefficients[i] *= scale;
}

struct Planes {
  FloatRows current, gx, gy, gxx, gxy, gyy;
  FloatRows warped, wx, wy, wxx, wxy, wyy;
};

// The data coefficients of row y from the current image and the warped other.
void DataRow(const Planes& p, const FloatRows& flow, int flow_step, const FloatRows& other,
             int y, float* data) {
  const float* uv = flow.Row(y);
  for (int x = 0; x < p.current.width; ++x) {
    float* d = data + kDataChannels * x;
    const float sx = static_cast<float>(x) + uv[flow_step * x];
    const float sy = static_cast<float>(y) + uv[flow_step * x + 1];
    if (!InsideImage(other, sx, sy)) {
      for (int i = 0; i < kDataChannels; ++i) d[i] = 0.0f;
      continue;
    }
    const float gx = 0.5f * (p.gx.Row(y)[x] + p.wx.Row(y)[x]);
    const float gy = 0.5f * (p.gy.Row(y)[x] + p.wy.Row(y)[x]);
    const float gxx = 0.5f * (p.gxx.Row(y)[x] + p.wxx.Row(y)[x]);
    const float gxy = 0.5f * (p.gxy.Row(y)[x] + p.wxy.Row(y)[x]);
    const float gyy = 0.5f * (p.gyy.Row(y)[x] + p.wyy.Row(y)[x]);
    d[0] = gx;
    d[1] = gy;
    d[2] = p.warped.Row(y)[x] - p.current.Row(y)[x];
    d[3] = gxx;
    d[4] = gxy;
    d[5] = p.wx.Row(y)[x] - p.gx.Row(y)[x];
    d[6] = gxy;
    d[7] = gyy;
    d[8] = p.wy.Row(y)[x] - p.gy.Row(y)[x];
    Normalise(d);
    Normalise(d + 3);
    Normalise(d + 6);
  }
}

// The warped other image: other(x + u, y + v), its border read beyond its edges.
void Warp(const FloatRows& other, const FloatRows& flow, int flow_step, const FloatRows& warped) {
  ForEachRange(warped.height, 8 * static_cast<int64_t>(warped.width), [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y) {
      const float* uv = flow.Row(y);
      float* out = warped.Row(y);
      for (int x = 0; x < warped.width; ++x) {
        out[x] = SampleFloatClamped(other, static_cast<float>(x) + uv[flow_step * x],
                                    static_cast<float>(y) + uv[flow_step * x + 1]);
      }
    }
  });
}

inline float RobustWeight(float square) { return 0.5f / std::sqrt(square + kRobustEpsilonSquare); }

// The system of row y from the data, the flow and its increment so far.
void SystemRow(const FloatRows& data, const FloatRows& flow, int flow_step,
               const FloatRows& increment, const RefineSettings& s, int y, float* system) {
  const int width = flow.width;
  const int last_row = flow.height - 1;
  const float* d_row = data.Row(y);
  const float* uv = flow.Row(y);
  const float* duv = increment.Row(y);
  const float* uv_below = flow.Row(y < last_row ? y + 1 : y);
  const float* duv_below = increment.Row(y < last_row ? y + 1 : y);
  for (int x = 0; x < width; ++x) {
    const float* d = d_row + kDataChannels * x;
    const float du = duv[2 * x];
    const float dv = duv[2 * x + 1];
    const float r0 = d[0] * du + d[1] * dv + d[2];
    const float r1 = d[3] * du + d[4] * dv + d[5];
    const float r2 = d[6] * du + d[7] * dv + d[8];
    const float wi = s.intensity * RobustWeight(r0 * r0);
    const float wg = s.gradient * RobustWeight(r1 * r1 + r2 * r2);
    float* out = system + kSystemChannels * x;
    out[0] = wi * d[0] * d[0] + wg * (d[3] * d[3] + d[6] * d[6]);
    out[1] = wi * d[0] * d[1] + wg * (d[3] * d[4] + d[6] * d[7]);
    out[2] = wi * d[1] * d[1] + wg * (d[4] * d[4] + d[7] * d[7]);
    out[3] = wi * d[0] * d[2] + wg * (d[3] * d[5] + d[6] * d[8]);
    out[4] = wi * d[1] * d[2] + wg * (d[4] * d[5] + d[7] * d[8]);
    // Forward differences of the flow with its increment; none past the edges.
    const int right = x + 1 < width ? x + 1 : x;
    const float ux = (uv[flow_step * right] + duv[2 * right]) - (uv[flow_step * x] + du);
    const float vx = (uv[flow_step * right + 1] + duv[2 * right + 1]) -
                     (uv[flow_step * x + 1] + dv);
    const float uy = (uv_below[flow_step * x] + duv_below[2 * x]) - (uv[flow_step * x] + du);
    const float vy = (uv_below[flow_step * x + 1] + duv_below[2 * x + 1]) -
                     (uv[flow_step * x + 1] + dv);
    const float ws = s.smoothness * RobustWeight(ux * ux + vx * vx + uy * uy + vy * vy);
    out[5] = x + 1 < width ? ws : 0.0f;
    out[6] = y < last_row ? ws : 0.0f;
  }
}

// One colour's half of a sweep over row y: pixels with (x + y) % 2 == colour.
void SweepRow(const FloatRows& system, const FloatRows& flow, int flow_step,
              const FloatRows& increment, float relaxation, int colour, int y) {
  const int width = flow.width;
  const int last_row = flow.height - 1;
  const float* sys = system.Row(y);
  const float* sys_above = y > 0 ? system.Row(y - 1) : nullptr;
  const float* uv = flow.Row(y);
  const float* uv_above = y > 0 ? flow.Row(y - 1) : nullptr;
  const float* uv_below = y < last_row ? flow.Row(y + 1) : nullptr;
  float* duv = increment.Row(y);
  const float* duv_above = y > 0 ? increment.Row(y - 1) : nullptr;
  const float* duv_below = y < last_row ? increment.Row(y + 1) : nullptr;
  for (int x = (colour + y) & 1; x < width; x += 2) {
    const float* s = sys + kSystemChannels * x;
    const float u = uv[flow_step * x];
    const float v = uv[flow_step * x + 1];
    float weights = 0.0f;
    float pull_u = 0.0f;
    float pull_v = 0.0f;
    // Each neighbour pulls the flow towards its own flow with its increment.
    auto pull = [&](float weight, const float* n_uv, const float* n_duv) {
      weights += weight;
      pull_u += weight * (n_uv[0] + n_duv[0] - u);
      pull_v += weight * (n_uv[1] + n_duv[1] - v);
    };
    if (x > 0) pull(sys[kSystemChannels * (x - 1) + 5], uv + flow_step * (x - 1), duv + 2 * (x - 1));
    if (x + 1 < width) pull(s[5], uv + flow_step * (x + 1), duv + 2 * (x + 1));
    if (sys_above != nullptr) {
      pull(sys_above[kSystemChannels * x + 6], uv_above + flow_step * x, duv_above + 2 * x);
    }
    if (uv_below != nullptr) pull(s[6], uv_below + flow_step * x, duv_below + 2 * x);
    float du = duv[2 * x];
    float dv = duv[2 * x + 1];
    const float den_u = s[0] + weights;
    if (den_u > 0.0f) {
      du = (1.0f - relaxation) * du + relaxation * (pull_u - s[3] - s[1] * dv) / den_u;
    }
    const float den_v = s[2] + weights;
    if (den_v > 0.0f) {
      dv = (1.0f - relaxation) * dv + relaxation * (pull_v - s[4] - s[1] * du) / den_v;
    }
    duv[2 * x] = du;
    duv[2 * x + 1] = dv;
  }
}

}  // namespace

void ComputeDerivatives(const ZoImage& image, ZoImage& grad_x, ZoImage& grad_y, ZoImage& grad_xx,
                        ZoImage& grad_xy, ZoImage& grad_yy) {
  ComputeGradients(image, grad_x, grad_y);
  // grad_xy holds d/dx of grad_y for a moment; d/dy of grad_x replaces it.
  ComputeGradients(grad_y, grad_xy, grad_yy);
  ComputeGradients(grad_x, grad_xx, grad_xy);
}

void RefineFlow(ZoImage& flow, const ZoImage& current, const LevelDerivatives& derivatives,
                const ZoImage& other, const RefineSettings& settings) {
  const int width = current.width;
  const int height = current.height;
  if (width <= 0 || height <= 0 || settings.iterations <= 0) return;
  const auto warped = NewFloatImage(width, height, 1);
  const auto wx = NewFloatImage(width, height, 1), wy = NewFloatImage(width, height, 1);
  const auto wxx = NewFloatImage(width, height, 1), wxy = NewFloatImage(width, height, 1);
  const auto wyy = NewFloatImage(width, height, 1);
  const auto data = NewFloatImage(width, height, kDataChannels);
  const auto system = NewFloatImage(width, height, kSystemChannels);
  const auto increment = NewFloatImage(width, height, 2);
  const FloatRows flow_rows(flow);
  const FloatRows other_rows(other);
  const int flow_step = flow.channels;
  Warp(other_rows, flow_rows, flow_step, FloatRows(*warped));
  ComputeDerivatives(*warped, *wx, *wy, *wxx, *wxy, *wyy);
  const Planes planes{FloatRows(current),   FloatRows(*derivatives.grad_x),
                      FloatRows(*derivatives.grad_y), FloatRows(*derivatives.grad_xx),
                      FloatRows(*derivatives.grad_xy), FloatRows(*derivatives.grad_yy),
                      FloatRows(*warped),   FloatRows(*wx),
                      FloatRows(*wy),       FloatRows(*wxx),
                      FloatRows(*wxy),      FloatRows(*wyy)};
  const FloatRows data_rows(*data);
  const FloatRows system_rows(*system);
  const FloatRows increment_rows(*increment);
  const int64_t row_cost = 16 * static_cast<int64_t>(width);
  ForEachRange(height, row_cost, [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y) {
      DataRow(planes, flow_rows, flow_step, other_rows, y, data_rows.Row(y));
      float* inc = increment_rows.Row(y);
      for (int i = 0; i < 2 * width; ++i) inc[i] = 0.0f;
    }
  });
  for (int iteration = 0; iteration < settings.iterations; ++iteration) {
    ForEachRange(height, row_cost, [&](int begin, int end, int) {
      for (int y = begin; y < end; ++y) {
        SystemRow(data_rows, flow_rows, flow_step, increment_rows, settings, y,
                  system_rows.Row(y));
      }
    });
    for (int sweep = 0; sweep < settings.sweeps; ++sweep) {
      for (int colour = 0; colour < 2; ++colour) {
        ForEachRange(height, row_cost / 2, [&](int begin, int end, int) {
          for (int y = begin; y < end; ++y) {
            SweepRow(system_rows, flow_rows, flow_step, increment_rows, settings.relaxation,
                     colour, y);
          }
        });
      }
    }
  }
  ForEachRange(height, 2 * static_cast<int64_t>(width), [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y) {
      float* uv = flow_rows.Row(y);
      const float* duv = increment_rows.Row(y);
      for (int x = 0; x < width; ++x) {
        uv[flow_step * x] += duv[2 * x];
        uv[flow_step * x + 1] += duv[2 * x + 1];
      }
    }
  });
}
