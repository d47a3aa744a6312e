// Patch grid, patch templates and the inverse-compositional search of each patch.
#include "flow/dis_patch_search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "image/parallel_split.h"

namespace {

// Added to the Hessian's diagonal per patch pixel: keeps a flat patch solvable
// and damps its steps, so that it stays near the flow it started from.
constexpr double kDampingPerPixel = 0.01;

// Rounds the number of strides up, so that a last patch reaches the far edge. For side 30, size 8
// and stride 4: (22 + 3) / 4 = 6, plus 1, gives 7 starts.
int StartCount(int side, int size, int stride) {
  if (side <= size) return 1;
  return (side - size + stride - 1) / stride + 1;
}

// Expects exactly two interleaved floats, u then v, for each pixel.
const float* FlowAt(const FloatRows& rows, int x, int y) { return rows.Row(y) + 2 * x; }

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// A shift's whole pixels, with the far-off and NaN held to a pixel beyond the
// image's sides (every sample then reads the border, as it would farther out).
int WholePixels(float shift, int side, float* fraction) {
  // For a side of 100, a shift of 250.3 becomes 101 with fraction 0, which puts even column 0
  // beyond the last column, 99.
  const float bound = static_cast<float>(side + 1);
  // The negated test is also true for NaN, which becomes no shift at all. Converting NaN or a huge
  // float to int would be undefined, so this must come before the cast.
  if (!(shift >= -bound)) shift = shift != shift ? 0.0f : -bound;
  if (shift > bound) shift = bound;
  // Rounding down rather than towards zero keeps the fraction from going negative: -1.25 splits
  // into -2 and 0.75.
  const float whole = std::floor(shift);
  *fraction = shift - whole;
  return static_cast<int>(whole);
}

// The sample of the shifted patch at one pixel from its four neighbours.
inline float Blend(float tl, float tr, float bl, float br, const PatchShift& shift) {
  const float top = tl + shift.fraction_x * (tr - tl);
  const float bottom = bl + shift.fraction_x * (br - bl);
  return top + shift.fraction_y * (bottom - top);
}

// The lanes' sums added in column order.
PatchMismatch SumLanes(const float* along_x, const float* along_y, const float* sums,
                       const float* squares, int size) {
  // Both measuring paths end here and add in the same order, so float rounding does not depend on
  // which of them ran.
  float bx = 0.0f, by = 0.0f, sum = 0.0f, square = 0.0f;
  for (int lane = 0; lane < size; ++lane) {
    bx += along_x[lane];
    by += along_y[lane];
    sum += sums[lane];
    square += squares[lane];
  }
  const float pixels = static_cast<float>(size * size);
  // Taking off sum * sum / pixels removes the mean of the difference, so a uniform brightness
  // change costs nothing. A 2x2 patch that differs by 3 everywhere has sum 12 and square 36, and
  // 36 - 144 / 4 = 0.
  return PatchMismatch{bx, by, square - sum * sum / pixels};
}

// Adds one row's terms to the lanes; `sample` gives the shifted other image at
// the row's column dx.
template <typename Sample>
inline void AddRow(const float* t, const float* gx, const float* gy, const PatchTemplate& patch,
                   int size, Sample sample, float* along_x, float* along_y, float* sums,
                   float* squares) {
  // Each column adds into its own lane, so the columns do not depend on one another and can be
  // computed side by side without reordering any float sum.
  for (int dx = 0; dx < size; ++dx) {
    const float e = sample(dx) - t[dx];
    // With the mean gradient removed, a constant difference cancels over the patch: gradients 1
    // and 3 (mean 2) with e = 5 add -5 and 5. A brightness offset therefore does not push the
    // flow.
    along_x[dx] += (gx[dx] - patch.mean_gx) * e;
    along_y[dx] += (gy[dx] - patch.mean_gy) * e;
    sums[dx] += e;
    squares[dx] += e * e;
  }
}

}  // namespace

// A patch moves as a whole, so one split into whole pixels and fractions serves all its samples.
PatchShift ShiftOf(const FloatRows& other, float u, float v) {
  PatchShift shift;
  shift.x = WholePixels(u, other.width, &shift.fraction_x);
  shift.y = WholePixels(v, other.height, &shift.fraction_y);
  return shift;
}

// Each neighbour is clamped by itself. Past the far edge left and right become the same border
// pixel, so the fraction no longer matters.
float SampleShifted(const FloatRows& other, const PatchShift& shift, int x, int y) {
  const int last_x = other.width - 1;
  const int last_y = other.height - 1;
  const float* upper = other.Row(Clamp(y + shift.y, 0, last_y));
  const float* lower = other.Row(Clamp(y + shift.y + 1, 0, last_y));
  const int left = Clamp(x + shift.x, 0, last_x);
  const int right = Clamp(x + shift.x + 1, 0, last_x);
  return Blend(upper[left], upper[right], lower[left], lower[right], shift);
}

void SampleShiftedRun(const FloatRows& other, const PatchShift& shift, int x0, int y, int count,
                      float* samples) {
  const int left = x0 + shift.x;
  const int top = y + shift.y;
  // The last sample also reads the column at left + count and the row below, even when the
  // fractions are 0, hence the strict bounds. In a width of 100, a run of 8 may start at column 91
  // but not at 92.
  const bool inside = left >= 0 && left + count < other.width && top >= 0 && top + 1 < other.height;
  if (!inside) {
    for (int i = 0; i < count; ++i) samples[i] = SampleShifted(other, shift, x0 + i, y);
    return;
  }
  const float* upper = other.Row(top) + left;
  const float* lower = other.Row(top + 1) + left;
  for (int i = 0; i < count; ++i) {
    samples[i] = Blend(upper[i], upper[i + 1], lower[i], lower[i + 1], shift);
  }
}

// Works for any shift, since every read of the other image is clamped. The current image and its
// gradients are read unclamped, so the patch itself must lie inside them, and size must not exceed
// kMaxPatchSize; PatchGrid::For and the start functions see to both.
PatchMismatch MeasurePatchPlain(const PatchImages& images, const PatchTemplate& patch, int x0,
                                int y0, int size, float u, float v) {
  const PatchShift shift = ShiftOf(images.other, u, v);
  float along_x[kMaxPatchSize] = {}, along_y[kMaxPatchSize] = {};
  float sums[kMaxPatchSize] = {}, squares[kMaxPatchSize] = {};
  for (int y = y0; y < y0 + size; ++y) {
    const auto sample = [&](int dx) { return SampleShifted(images.other, shift, x0 + dx, y); };
    AddRow(images.current.Row(y) + x0, images.grad_x.Row(y) + x0, images.grad_y.Row(y) + x0,
           patch, size, sample, along_x, along_y, sums, squares);
  }
  return SumLanes(along_x, along_y, sums, squares, size);
}

namespace {

// The sums of a patch whose shifted neighbours all lie inside the other image;
// kSize > 0 fixes the patch size (so that the compiler can keep the lanes in
// registers), 0 takes `size`.
template <int kSize>
PatchMismatch MeasureInsidePatch(const PatchImages& images, const PatchTemplate& patch, int x0,
                                 int y0, int size_given, const PatchShift& shift) {
  const int size = kSize > 0 ? kSize : size_given;
  float along_x[kMaxPatchSize] = {}, along_y[kMaxPatchSize] = {};
  float sums[kMaxPatchSize] = {}, squares[kMaxPatchSize] = {};
  for (int y = y0; y < y0 + size; ++y) {
    // These rows are read without clamping, up to column offset size, so the caller must have
    // checked the bounds first.
    const float* upper = images.other.Row(y + shift.y) + x0 + shift.x;
    const float* lower = images.other.Row(y + shift.y + 1) + x0 + shift.x;
    const auto sample = [&](int dx) {
      return Blend(upper[dx], upper[dx + 1], lower[dx], lower[dx + 1], shift);
    };
    AddRow(images.current.Row(y) + x0, images.grad_x.Row(y) + x0, images.grad_y.Row(y) + x0,
           patch, size, sample, along_x, along_y, sums, squares);
  }
  return SumLanes(along_x, along_y, sums, squares, size);
}

}  // namespace

PatchMismatch MeasurePatch(const PatchImages& images, const PatchTemplate& patch, int x0, int y0,
                           int size, float u, float v) {
  const PatchShift shift = ShiftOf(images.other, u, v);
  // The same strict bounds as in SampleShiftedRun, for both axes: the last row and column of the
  // patch also read the neighbour after them.
  const bool inside = x0 + shift.x >= 0 && x0 + shift.x + size < images.other.width &&
                      y0 + shift.y >= 0 && y0 + shift.y + size < images.other.height;
  if (!inside) return MeasurePatchPlain(images, patch, x0, y0, size, u, v);
  // The default patch size (DisSettings) has its own copy.
  if (size == 8) return MeasureInsidePatch<8>(images, patch, x0, y0, size, shift);
  return MeasureInsidePatch<0>(images, patch, x0, y0, size, shift);
}

// Cuts the patch to the image and to kMaxPatchSize, so a 5x5 level with a requested size of 8 gets
// one 5x5 patch. A size or stride below 1 becomes 1, which also keeps StartCount from dividing by
// zero.
PatchGrid PatchGrid::For(int width, int height, int size, int stride) {
  PatchGrid grid;
  grid.width = width;
  grid.height = height;
  grid.size = std::max(1, std::min({size, width, height, kMaxPatchSize}));
  grid.stride = std::max(1, stride);
  grid.columns = StartCount(width, grid.size, grid.stride);
  grid.rows = StartCount(height, grid.size, grid.stride);
  return grid;
}

// The last start is pulled back so that its patch ends flush with the edge: for width 30, size 8
// and stride 4, column 6 starts at 22 instead of 24.
int PatchGrid::ColumnStart(int column) const { return std::min(column * stride, width - size); }

int PatchGrid::RowStart(int row) const { return std::min(row * stride, height - size); }

// Prepares what stays fixed during a patch's search: the mean gradients and the inverse of the 2x2
// Hessian. Both depend on the current image only, so one set serves searches against several other
// images.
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
        // Summed in double because the mean-free products below are differences of sums that can
        // be large and nearly equal.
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
        // A flat 8x8 patch has only its damping, 0.01 * 64 = 0.64, on the diagonal, so the
        // determinant is 0.4096 and the patch still counts as usable.
        const double determinant = hxx * hyy - hxy * hxy;
        PatchTemplate& patch = templates[static_cast<size_t>(row) * grid.columns + column];
        patch.mean_gx = static_cast<float>(sx / pixels);
        patch.mean_gy = static_cast<float>(sy / pixels);
        // Gradients holding NaN or infinity fail this test. The patch then gets a zero inverse,
        // and SearchPatches leaves it at its start flow.
        patch.usable = determinant > 0.0 && std::isfinite(determinant);
        patch.inverse_xx = patch.usable ? static_cast<float>(hyy / determinant) : 0.0f;
        patch.inverse_xy = patch.usable ? static_cast<float>(-hxy / determinant) : 0.0f;
        patch.inverse_yy = patch.usable ? static_cast<float>(hxx / determinant) : 0.0f;
      }
    }
  });
  return templates;
}

// Runs Gauss-Newton for each patch. Only the difference to the shifted other image is measured
// again at each step; the gradients and the inverse Hessian stay those of the current image. Flows
// are stored as u, v pairs in row-major patch order, and each patch writes only its own pair, so
// rows can run on different threads.
void SearchPatches(const PatchGrid& grid, const std::vector<PatchTemplate>& templates,
                   const ZoImage& current, const ZoImage& grad_x, const ZoImage& grad_y,
                   const ZoImage& other, const ZoImage& start_flow, int iterations,
                   std::vector<float>& patch_flows) {
  patch_flows.assign(2 * static_cast<size_t>(grid.Count()), 0.0f);
  const PatchImages images{FloatRows(current), FloatRows(grad_x), FloatRows(grad_y),
                           FloatRows(other)};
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
        // The start is the flow at the patch's middle pixel, offset 4 for a size of 8.
        const float* start_uv = FlowAt(start, x0 + size / 2, y0 + size / 2);
        // Each step's flow is judged by its error at the next; the best flow
        // met, the start included, is kept, so that a search that wanders off
        // on smooth content falls back to where it did best.
        float u = start_uv[0];
        float v = start_uv[1];
        float best_u = u;
        float best_v = v;
        float best_error = 0.0f;
        // Measures once more than it steps, so that the last step is judged too: 8 iterations give
        // 9 measurements and 8 updates. An unusable patch skips the loop and keeps its start.
        for (int step = 0; patch.usable && step <= iterations; ++step) {
          const PatchMismatch m = MeasurePatch(images, patch, x0, y0, size, u, v);
          // A tie keeps the earlier flow, and a NaN error never replaces the best one.
          if (step == 0 || m.squared_error < best_error) {
            best_error = m.squared_error;
            best_u = u;
            best_v = v;
          }
          if (step == iterations) break;
          // Subtracts the inverse Hessian times the mismatch: with inverse_xx 0.5, inverse_xy 0
          // and along_x 0.6, u falls by 0.3. Both lines use the same measurement, so v does not
          // see the new u.
          u -= patch.inverse_xx * m.along_x + patch.inverse_xy * m.along_y;
          v -= patch.inverse_xy * m.along_x + patch.inverse_yy * m.along_y;
        }
        u = best_u;
        v = best_v;
        const float du = u - start_uv[0];
        const float dv = v - start_uv[1];
        // Limits the total move from the start, not the single step, to one patch size. For size 8
        // a move of (5, 5), length 7.07, stays, while (6, 6), length 8.49, goes back to the start.
        // The negated test sends a NaN distance back as well.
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
