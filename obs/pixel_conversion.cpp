#include "obs/pixel_conversion.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "image/parallel_split.h"
#include "obs/conversion_rules.h"
#include "obs/yuv_row_kernels.h"

namespace {

// A row's Y, U and V bytes, one of each a pixel (chroma repeated over its
// block), gathered from wherever the layout keeps them.
void GatherRow(const RowSites& row, int width, uint8_t* y, uint8_t* u, uint8_t* v) {
  for (int x = 0; x < width; ++x) {
    const YuvSites sites = row.At(x);
    y[x] = *sites.y;
    u[x] = *sites.u;
    v[x] = *sites.v;
  }
}

void YuvToHost(const FramePlanes& planes, ZoImage& host) {
  const std::unique_ptr<const UnitRule> rule(new UnitRule(planes.yuv));
  const int width = planes.width;
  ForEachRange(planes.height, width, [&](int begin, int end, int) {
    std::vector<uint8_t> bytes(3 * static_cast<size_t>(width));
    uint8_t* const y = bytes.data();
    uint8_t* const u = y + width;
    uint8_t* const v = u + width;
    for (int row = begin; row < end; ++row) {
      GatherRow(RowAt(planes, row), width, y, u, v);
      YuvRowToHost(y, u, v, width, *rule, host.PixelAddress(0, row));
    }
  });
}

// One block row's working memory: for each of its pixel rows, which pixels
// changed and their three components (RgbToYuv::Component).
struct BlockRowScratch {
  explicit BlockRowScratch(int width)
      : changed(2 * static_cast<size_t>(width)), components(6 * static_cast<size_t>(width)) {}

  std::vector<uint8_t> changed;     // row r's at r * width
  std::vector<float> components;    // row r's component k at (3 * r + k) * width
  RowSites sites[2];                // row r's bytes in the frame
};

// The block row whose top pixel row is `by`, as BlockToYuv does each of its
// blocks: the same bytes, with the components of the blocks that changed
// computed a row at a time and the unchanged blocks skipped.
class BlockRowEncoder {
 public:
  BlockRowEncoder(const RgbToYuv& table, const ZoImage& blurred, const ZoImage& own,
                  FramePlanes& planes, ChromaBlock block)
      : table_(table), blurred_(blurred), own_(own), planes_(planes), block_(block) {}

  void Encode(int by, BlockRowScratch& scratch) const {
    const int width = planes_.width;
    const int rows = std::min(block_.down, planes_.height - by);
    for (int r = 0; r < rows; ++r) {
      MarkChanged(by + r, &scratch.changed[r * static_cast<size_t>(width)]);
      scratch.sites[r] = RowAt(planes_, by + r);
    }
    for (int bx = 0; bx < width;) {
      if (!BlockChanged(scratch, rows, bx)) {
        bx += block_.across;
        continue;
      }
      int end = bx;
      while (end < width && BlockChanged(scratch, rows, end)) end += block_.across;
      end = std::min(end, width);
      for (int r = 0; r < rows; ++r) ComputeComponents(by + r, bx, end, scratch, r);
      for (int x = bx; x < end; x += block_.across) EncodeBlock(rows, x, scratch);
      bx = end;
    }
  }

 private:
  void MarkChanged(int y, uint8_t* changed) const {
    const uint8_t* b = blurred_.PixelAddress(0, y);
    const uint8_t* o = own_.PixelAddress(0, y);
    for (int x = 0; x < planes_.width; ++x) changed[x] = !SameColour(b + 4 * x, o + 4 * x);
  }

  bool BlockChanged(const BlockRowScratch& scratch, int rows, int bx) const {
    const size_t width = static_cast<size_t>(planes_.width);
    for (int r = 0; r < rows; ++r)
      for (int x = bx; x < std::min(bx + block_.across, planes_.width); ++x)
        if (scratch.changed[r * width + x]) return true;
    return false;
  }

  void ComputeComponents(int y, int begin, int end, BlockRowScratch& scratch, int r) const {
    const size_t width = static_cast<size_t>(planes_.width);
    float* const into[3] = {&scratch.components[(3 * r) * width + begin],
                            &scratch.components[(3 * r + 1) * width + begin],
                            &scratch.components[(3 * r + 2) * width + begin]};
    HostRowComponents(table_, blurred_.PixelAddress(begin, y), end - begin, into);
  }

  void EncodeBlock(int rows, int bx, const BlockRowScratch& scratch) const {
    const size_t width = static_cast<size_t>(planes_.width);
    float u = 0.0f, v = 0.0f;
    int count = 0;
    for (int r = 0; r < rows; ++r) {
      const RowSites& sites = scratch.sites[r];
      const float* components = &scratch.components[3 * r * width];
      for (int x = bx; x < std::min(bx + block_.across, planes_.width); ++x) {
        if (scratch.changed[r * width + x]) *sites.At(x).y = table_.Quantise(0, components[x]);
        u += components[width + x];
        v += components[2 * width + x];
        ++count;
      }
    }
    const YuvSites sites = scratch.sites[0].At(bx);
    *sites.u = table_.Quantise(1, u / count);
    *sites.v = table_.Quantise(2, v / count);
  }

  const RgbToYuv& table_;
  const ZoImage& blurred_;
  const ZoImage& own_;
  FramePlanes& planes_;
  const ChromaBlock block_;
};

void HostToYuv(const ZoImage& blurred, const ZoImage& own, FramePlanes& planes) {
  const std::unique_ptr<const RgbToYuv> table(new RgbToYuv(planes.yuv));
  const ChromaBlock block = ChromaBlockOf(planes.layout);
  const BlockRowEncoder encoder(*table, blurred, own, planes, block);
  const int block_rows = (planes.height + block.down - 1) / block.down;
  // Each block row writes its own Y rows and its own chroma row.
  ForEachRange(block_rows, static_cast<int64_t>(planes.width) * block.down,
               [&](int begin, int end, int) {
                 BlockRowScratch scratch(planes.width);
                 for (int row = begin; row < end; ++row) encoder.Encode(row * block.down, scratch);
               });
}

}  // namespace

void PlanesToHost(const FramePlanes& planes, ZoImage& host) {
  if (IsYuv(planes.layout)) {
    YuvToHost(planes, host);
    return;
  }
  ForEachRange(planes.height, planes.width,
               [&](int begin, int end, int) { RgbRowsToHost(planes, host, begin, end); });
}

void HostToPlanes(const ZoImage& blurred, const ZoImage& own, FramePlanes& planes) {
  if (IsYuv(planes.layout)) {
    HostToYuv(blurred, own, planes);
    return;
  }
  ForEachRange(planes.height, planes.width,
               [&](int begin, int end, int) { HostRowsToRgb(blurred, planes, begin, end); });
}
