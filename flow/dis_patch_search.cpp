// Patch grid, patch templates and the inverse-compositional search of each patch.
#include "flow/dis_patch_search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "flow/clamped_sample.h"
#include "image/parallel_split.h"

namespace {

// Added to the Hessian's diagonal per patch pixel: keeps a flat patch solvable
// and damps its steps, so that it stays near the flow it started from.
constexpr double kDampingPerPixel = 0.01;

int StartCount(int side, int size, int stride) {
  if (side <= size) return 1;
  return (side - size + stride - 1) / stride + 1;
}

const float* FlowAt(const FloatRows& rows, int x, int y) { return rows.Row(y) + 2 * x; }

// Sums over the patch of e = other(x + u) - current(x): the mean-free gradient
// times e, and the mean-free squared error.
struct Mismatch {
  float along_x;
  float along_y;
  float squared_error;
};

Mismatch MismatchSums(const FloatRows& current, const FloatRows& gx, const FloatRows& gy,
                      const FloatRows& other, const PatchTemplate& patch, int x0, int y0,
                      int size, float u, float v) {
  float bx = 0.0f;
  float by = 0.0f;
  float sum = 0.0f;
  float squares = 0.0f;
  for (int dy = 0; dy < size; ++dy) {
    const int y = y0 + dy;
    const float* t_row = current.Row(y);
    const float* gx_row = gx.Row(y);
    const float* gy_row = gy.Row(y);
    const float sy = static_cast<float>(y) + v;
    for (int dx = 0; dx < size; ++dx) {
      const int x = x0 + dx;
      const float e = SampleFloatClamped(other, static_cast<float>(x) + u, sy) - t_row[x];
      bx += (gx_row[x] - patch.mean_gx) * e;
      by += (gy_row[x] - patch.mean_gy) * e;
      sum += e;
      squares += e * e;
    }
  }
  const float pixels = static_cast<float>(size * size);
  return Mismatch{bx, by, squares - sum * sum / pixels};
}

}  // namespace

PatchGrid PatchGrid::For(int width, int height, int size, int stride) {
  PatchGrid grid;
  grid.width = width;
  grid.height = height;
  grid.size = std::max(1, std::min({size, width, height}));
  grid.stride = std::max(1, stride);
  grid.columns = StartCount(width, grid.size, grid.stride);
  grid.rows = StartCount(height, grid.size, grid.stride);
  return grid;
}

int PatchGrid::ColumnStart(int column) const { return std::min(column * stride, width - size); }

int PatchGrid::RowStart(int row) const { return std::min(row * stride, height - size); }

std::vector<PatchTemplate> MakePatchTemplates(const PatchGrid& grid, const ZoImage& grad_x,
                                              const ZoImage& grad_y) {
  std::vector<PatchTemplate> templates(static_cast<size_t>(grid.Count()));
  const FloatRows gx(grad_x);
  const FloatRows gy(grad_y);
  const int size = grid.size;
  const double pixels = static_cast<double>(size) * size;
  ForEachRange(grid.rows, static_cast<int64_t>(grid.columns) * size * size * 2,
               [&](int begin, int end, int) {
    for (int row = begin; row < end; ++row) {
      const int y0 = grid.RowStart(row);
      for (int column = 0; column < grid.columns; ++column) {
        const int x0 = grid.ColumnStart(column);
        double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0, syy = 0.0;
        for (int y = y0; y < y0 + size; ++y) {
          const float* gx_row = gx.Row(y);
          const float* gy_row = gy.Row(y);
          for (int x = x0; x < x0 + size; ++x) {
            const double a = gx_row[x];
            const double b = gy_row[x];
            sx += a;
            sy += b;
            sxx += a * a;
            sxy += a * b;
            syy += b * b;
          }
        }
        // Sums of the mean-free products: sum(a'b') = sum(ab) - sum(a) sum(b) / n.
        const double damping = kDampingPerPixel * pixels;
        const double hxx = sxx - sx * sx / pixels + damping;
        const double hxy = sxy - sx * sy / pixels;
        const double hyy = syy - sy * sy / pixels + damping;
        const double determinant = hxx * hyy - hxy * hxy;
        PatchTemplate& patch = templates[static_cast<size_t>(row) * grid.columns + column];
        patch.mean_gx = static_cast<float>(sx / pixels);
        patch.mean_gy = static_cast<float>(sy / pixels);
        patch.usable = determinant > 0.0 && std::isfinite(determinant);
        patch.inverse_xx = patch.usable ? static_cast<float>(hyy / determinant) : 0.0f;
        patch.inverse_xy = patch.usable ? static_cast<float>(-hxy / determinant) : 0.0f;
        patch.inverse_yy = patch.usable ? static_cast<float>(hxx / determinant) : 0.0f;
      }
    }
  });
  return templates;
}

void SearchPatches(const PatchGrid& grid, const std::vector<PatchTemplate>& templates,
                   const ZoImage& current, const ZoImage& grad_x, const ZoImage& grad_y,
                   const ZoImage& other, const ZoImage& start_flow, int iterations,
                   std::vector<float>& patch_flows) {
  patch_flows.assign(2 * static_cast<size_t>(grid.Count()), 0.0f);
  const FloatRows current_rows(current);
  const FloatRows gx(grad_x);
  const FloatRows gy(grad_y);
  const FloatRows other_rows(other);
  const FloatRows start(start_flow);
  const int size = grid.size;
  const float reset_distance = static_cast<float>(size);
  ForEachRange(grid.rows,
               static_cast<int64_t>(grid.columns) * size * size * std::max(iterations, 1),
               [&](int begin, int end, int) {
    for (int row = begin; row < end; ++row) {
      const int y0 = grid.RowStart(row);
      for (int column = 0; column < grid.columns; ++column) {
        const int x0 = grid.ColumnStart(column);
        const size_t index = static_cast<size_t>(row) * grid.columns + column;
        const PatchTemplate& patch = templates[index];
        const float* start_uv = FlowAt(start, x0 + size / 2, y0 + size / 2);
        // Each step's flow is judged by its error at the next; the best flow
        // met, the start included, is kept, so that a search that wanders off
        // on smooth content falls back to where it did best.
        float u = start_uv[0];
        float v = start_uv[1];
        float best_u = u;
        float best_v = v;
        float best_error = 0.0f;
        for (int step = 0; patch.usable && step <= iterations; ++step) {
          const Mismatch m =
              MismatchSums(current_rows, gx, gy, other_rows, patch, x0, y0, size, u, v);
          if (step == 0 || m.squared_error < best_error) {
            best_error = m.squared_error;
            best_u = u;
            best_v = v;
          }
          if (step == iterations) break;
          u -= patch.inverse_xx * m.along_x + patch.inverse_xy * m.along_y;
          v -= patch.inverse_xy * m.along_x + patch.inverse_yy * m.along_y;
        }
        u = best_u;
        v = best_v;
        const float du = u - start_uv[0];
        const float dv = v - start_uv[1];
        if (!(std::sqrt(du * du + dv * dv) <= reset_distance)) {
          u = start_uv[0];
          v = start_uv[1];
        }
        patch_flows[2 * index] = u;
        patch_flows[2 * index + 1] = v;
      }
    }
  });
}
