/*
 * Samples both flow channels through the image's element reader, finding channel c at c *
 * elem_size bytes past each corner, so the stored elements need not be floats.
 */
#include "blur/flow_sampling.h"

void SampleFlowThroughReader(const ZoImage& flow, float fx, float fy, float uv[2]) {
  const FlowCell cell = LocateFlowCell(flow, fx, fy);
  for (int c = 0; c < 2; ++c) {
    const int offset = c * flow.elem_size;
    float tl, tr, bl, br;
    flow.read_elem(&tl, cell.top_left + offset);
    flow.read_elem(&tr, cell.top_right + offset);
    flow.read_elem(&bl, cell.bottom_left + offset);
    flow.read_elem(&br, cell.bottom_right + offset);
    uv[c] = InterpolateBilinear(tl, tr, bl, br, cell.weight_x, cell.weight_y);
  }
}
