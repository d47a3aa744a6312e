// Bilinear sampling of the 2-channel float flow field at a frame pixel's flow
// position, by the edge rule of image/bilinear_edge.h that ZoImage::SampleBilinear
// follows too.
#pragma once

#include <cstring>

#include "blur/interpolation.h"
#include "image/bilinear_edge.h"
#include "image/zo_image.h"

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
  const BilinearTap column = BilinearAxis(flow.max_x).TapAt(fx);
  const BilinearTap row = BilinearAxis(flow.max_y).TapAt(fy);
  FlowCell cell;
  cell.top_left = flow.PixelAddress(column.first, row.first);
  cell.top_right = cell.top_left + column.step * flow.pixel_stride;
  cell.bottom_left = cell.top_left + row.step * flow.row_step;
  cell.bottom_right = cell.bottom_left + column.step * flow.pixel_stride;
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
    uv[c] = InterpolateBilinear(tl[c], tr[c], bl[c], br[c], cell.weight_x, cell.weight_y);
  }
}
