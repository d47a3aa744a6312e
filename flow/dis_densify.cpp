// Densification of the patch flows, row by row of the output: a row's sums take
// the patches over it in grid order, whatever thread does the row.
#include "flow/dis_densify.h"

#include <cmath>
#include <cstdint>

#include "image/parallel_split.h"

namespace {

// Adds one patch's weighted flow to the sums of row y, columns [x0, x0 + size)
// (size at most kMaxPatchSize, as PatchGrid cuts it).
void AddPatchToRow(const FloatRows& current, const FloatRows& other, int x0, int size, int y,
                   float u, float v, float* weights, float* sum_u, float* sum_v) {
  const float* current_row = current.Row(y);
  float shifted[kMaxPatchSize];
  SampleShiftedRun(other, ShiftOf(other, u, v), x0, y, size, shifted);
  for (int x = x0; x < x0 + size; ++x) {
    const float error = std::fabs(shifted[x - x0] - current_row[x]);
    const float weight = 1.0f / (error > 1.0f ? error : 1.0f);
    weights[x] += weight;
    sum_u[x] += weight * u;
    sum_v[x] += weight * v;
  }
}

}  // namespace

void DensifyPatchFlows(const PatchGrid& grid, const std::vector<float>& patch_flows,
                       const ZoImage& current, const ZoImage& other, ZoImage& flow) {
  const FloatRows current_rows(current);
  const FloatRows other_rows(other);
  const FloatRows flow_rows(flow);
  const int width = grid.width;
  const int size = grid.size;
  ForEachRangeWithScratch(grid.height, static_cast<int64_t>(width) * 8, 3 * width,
                          [&](int begin, int end, float* scratch) {
    float* weights = scratch;
    float* sum_u = scratch + width;
    float* sum_v = scratch + 2 * width;
    for (int y = begin; y < end; ++y) {
      for (int i = 0; i < 3 * width; ++i) scratch[i] = 0.0f;
      for (int row = 0; row < grid.rows; ++row) {
        const int y0 = grid.RowStart(row);
        if (y < y0 || y >= y0 + size) continue;
        for (int column = 0; column < grid.columns; ++column) {
          const size_t index = static_cast<size_t>(row) * grid.columns + column;
          AddPatchToRow(current_rows, other_rows, grid.ColumnStart(column), size, y,
                        patch_flows[2 * index], patch_flows[2 * index + 1], weights, sum_u,
                        sum_v);
        }
      }
      float* out = flow_rows.Row(y);
      const int step = flow.channels;
      for (int x = 0; x < width; ++x) {
        out[step * x] = sum_u[x] / weights[x];
        out[step * x + 1] = sum_v[x] / weights[x];
      }
    }
  });
}
