/*
 * RGB layouts go whole to the shared row routines. YUV layouts build one table from the frame's
 * matrix per call, then go pixel by pixel to host pixels and chroma block by chroma block back.
 */
#include "obs/plain_pixel_conversion.h"

#include "obs/conversion_rules.h"

void PlainPlanesToHost(const FramePlanes& planes, ZoImage& host) {
  if (!IsYuv(planes.layout)) {
    RgbRowsToHost(planes, host, 0, planes.height);
    return;
  }
  const YuvToRgb table(planes.yuv);
  for (int y = 0; y < planes.height; ++y) {
    const RowSites row = RowAt(planes, y);
    uint8_t* out = host.PixelAddress(0, y);
    for (int x = 0; x < planes.width; ++x, out += 4) table.Convert(row.At(x), out);
  }
}

void PlainHostToPlanes(const ZoImage& blurred, const ZoImage& own, FramePlanes& planes) {
  if (!IsYuv(planes.layout)) {
    HostRowsToRgb(blurred, planes, 0, planes.height);
    return;
  }
  const RgbToYuv table(planes.yuv);
  const ChromaBlock block = ChromaBlockOf(planes.layout);
  // Origins step by the block's size: width 5 with blocks 2 across gives 0, 2 and 4.
  for (int by = 0; by < planes.height; by += block.down)
    for (int bx = 0; bx < planes.width; bx += block.across)
      BlockToYuv(table, blurred, own, planes, bx, by, block);
}
