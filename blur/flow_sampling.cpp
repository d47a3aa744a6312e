#include "blur/flow_sampling.h"

void SampleFlowThroughReader(const ZoImage& flow, float fx, float fy, float uv[2]) {
  const FlowAxisTap column = MakeFlowAxisTap(fx, flow.max_x);
  const FlowAxisTap row = MakeFlowAxisTap(fy, flow.max_y);
  const uint8_t* top_left = flow.PixelAddress(column.first, row.first);
  const uint8_t* top_right = top_left + column.has_next * flow.pixel_stride;
  const uint8_t* bottom_left = top_left + row.has_next * flow.row_step;
  const uint8_t* bottom_right = bottom_left + column.has_next * flow.pixel_stride;
  for (int c = 0; c < 2; ++c) {
    const int offset = c * flow.elem_size;
    float tl, tr, bl, br;
    flow.read_elem(&tl, top_left + offset);
    flow.read_elem(&tr, top_right + offset);
    flow.read_elem(&bl, bottom_left + offset);
    flow.read_elem(&br, bottom_right + offset);
    uv[c] = InterpolateFlowChannel(tl, tr, bl, br, column.weight, row.weight);
  }
}
