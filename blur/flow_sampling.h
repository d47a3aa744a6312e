// Bilinear sampling of the 2-channel float flow field at a frame pixel's flow
// position, by the rule of ZoImage::SampleBilinear: column ix = fx truncated with
// weight fx - ix; on or beyond the last column the last two columns with weight 1
// on the second (a one-column flow uses its single column); rows likewise.
#pragma once

#include <cstring>

#include "image/zo_image.h"

// Column or row pair and weight of one axis for a position 0 <= position < size.
struct FlowAxisTap {
  int first;     // index of the first column or row of the pair
  int has_next;  // 0 when the image is one column or row: the pair is one index
  float weight;  // weight of the second of the pair
};

inline FlowAxisTap MakeFlowAxisTap(float position, int last_index) {
  FlowAxisTap tap;
  tap.first = static_cast<int>(position);
  tap.weight = position - static_cast<float>(tap.first);
  tap.has_next = last_index > 0 ? 1 : 0;
  if (tap.first >= last_index) {
    tap.first = last_index > 0 ? last_index - 1 : 0;
    tap.weight = 1.0f;
  }
  return tap;
}

inline float InterpolateFlowChannel(float top_left, float top_right, float bottom_left,
                                    float bottom_right, float weight_x, float weight_y) {
  const float top = top_left + weight_x * (top_right - top_left);
  const float bottom = bottom_left + weight_x * (bottom_right - bottom_left);
  return top + weight_y * (bottom - top);
}

// The four neighbours of a flow position and the interpolation weights.
struct FlowCell {
  const uint8_t* top_left;
  const uint8_t* top_right;
  const uint8_t* bottom_left;
  const uint8_t* bottom_right;
  float weight_x;
  float weight_y;
};

inline FlowCell LocateFlowCell(const ZoImage& flow, float fx, float fy) {
  const FlowAxisTap column = MakeFlowAxisTap(fx, flow.max_x);
  const FlowAxisTap row = MakeFlowAxisTap(fy, flow.max_y);
  FlowCell cell;
  cell.top_left = flow.PixelAddress(column.first, row.first);
  cell.top_right = cell.top_left + column.has_next * flow.pixel_stride;
  cell.bottom_left = cell.top_left + row.has_next * flow.row_step;
  cell.bottom_right = cell.bottom_left + column.has_next * flow.pixel_stride;
  cell.weight_x = column.weight;
  cell.weight_y = row.weight;
  return cell;
}

// The flow vector through the image's element reader, as the low-quality path
// samples it. Requires 0 <= fx < flow width and 0 <= fy < flow height.
void SampleFlowThroughReader(const ZoImage& flow, float fx, float fy, float uv[2]);

// The same vector read directly as floats: the flow must be a 2-channel ZoFloat
// image, whose reader is a plain copy, so the result is bit for bit the same.
inline void SampleFlowDirect(const ZoImage& flow, float fx, float fy, float uv[2]) {
  const FlowCell cell = LocateFlowCell(flow, fx, fy);
  float tl[2], tr[2], bl[2], br[2];
  std::memcpy(tl, cell.top_left, sizeof tl);
  std::memcpy(tr, cell.top_right, sizeof tr);
  std::memcpy(bl, cell.bottom_left, sizeof bl);
  std::memcpy(br, cell.bottom_right, sizeof br);
  for (int c = 0; c < 2; ++c) {
    uv[c] = InterpolateFlowChannel(tl[c], tr[c], bl[c], br[c], cell.weight_x, cell.weight_y);
  }
}
