#include "obs/pixel_conversion.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "image/parallel_split.h"
#include "obs/conversion_rules.h"
#include "obs/yuv_row_kernels.h"

namespace {

// A row's Y, U and V bytes, one of each a pixel (chroma repeated over its
// block), gathered from wherever the layout keeps them.
void GatherRow(const RowSites& row, int width, uint8_t* y, uint8_t* u, uint8_t* v) {
  if (row.y_step == 1 && row.chroma_step == 1) {  // planar: I420, I422, I444
    std::memcpy(y, row.y, static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
      const int c = row.across == 2 ? x >> 1 : x;
      u[x] = row.u[c];
      v[x] = row.v[c];
    }
    return;
  }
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
// changed and their three components (RgbToYuv::Component); which blocks
// changed; a span's quantised bytes and its blocks' means.
struct BlockRowScratch {
  explicit BlockRowScratch(int width)
      : changed(2 * static_cast<size_t>(width)),
        components(6 * static_cast<size_t>(width)),
        block_changed(static_cast<size_t>(width)),
        bytes(static_cast<size_t>(width)),
        means(static_cast<size_t>(width)) {}

  std::vector<uint8_t> changed;        // row r's at r * width
  std::vector<float> components;       // row r's component k at (3 * r + k) * width
  std::vector<uint8_t> block_changed;  // block bx / across's at that index
  std::vector<uint8_t> bytes;
  std::vector<float> means;
  RowSites sites[2];                   // row r's bytes in the frame
};

// changed[x] = whether host pixels x of rows `blurred` and `own` differ in
// colour (alpha, each word's low byte, aside), for `count` pixels.
void MarkChangedColours(const uint8_t* __restrict blurred, const uint8_t* __restrict own,
                        int count, uint8_t* __restrict changed) {
  for (int x = 0; x < count; ++x) {
    uint32_t b, o;
    std::memcpy(&b, blurred + 4 * x, sizeof b);
    std::memcpy(&o, own + 4 * x, sizeof o);
    changed[x] = ((b ^ o) >> 8) != 0;
  }
}

// out[i * step] = values[i] where set[i] (0 or 1) for i in [0, count), the
// other bytes kept; by masks, not a branch a byte: which pixels a blur changed
// follows the picture, not a pattern a branch predictor learns.
void WriteWhereSet(const uint8_t* __restrict set, const uint8_t* __restrict values, int count,
                   uint8_t* __restrict out, ptrdiff_t step) {
  const auto write = [&](ptrdiff_t i, ptrdiff_t at) {
    const uint8_t take = static_cast<uint8_t>(0u - set[i]);
    out[at] = static_cast<uint8_t>((values[i] & take) | (out[at] & ~take));
  };
  if (step == 1) {
    for (ptrdiff_t i = 0; i < count; ++i) write(i, i);
  } else {
    for (ptrdiff_t i = 0; i < count; ++i) write(i, i * step);
  }
}

// The block row whose top pixel row is `by`, as BlockToYuv does each of its
// blocks: the same bytes, with the components computed a row at a time over
// the span from the first changed block to the last and written where they
// changed. One span of lanes costs less than the runs between unchanged
// pixels, which a blur leaves scattered through the picture.
class BlockRowEncoder {
 public:
  BlockRowEncoder(const RgbToYuv& table, const ZoImage& blurred, const ZoImage& own,
                  FramePlanes& planes, ChromaBlock block)
      : table_(table), blurred_(blurred), own_(own), planes_(planes), block_(block) {}

  void Encode(int by, BlockRowScratch& scratch) const {
    const int width = planes_.width;
    const int rows = std::min(block_.down, planes_.height - by);
    const int blocks = (width + block_.across - 1) / block_.across;
    std::fill(scratch.block_changed.begin(), scratch.block_changed.begin() + blocks, 0);
    for (int r = 0; r < rows; ++r) {
      MarkChanged(by + r, r, scratch);
      scratch.sites[r] = RowAt(planes_, by + r);
    }
    const uint8_t* const changed = scratch.block_changed.data();
    int first = 0, end = blocks;
    while (first < blocks && !changed[first]) ++first;
    if (first == blocks) return;
    while (!changed[end - 1]) --end;
    const int begin_x = first * block_.across, end_x = std::min(end * block_.across, width);
    for (int r = 0; r < rows; ++r) ComputeComponents(by + r, begin_x, end_x, scratch, r);
    EncodeSpan(rows, first, end, scratch);
  }

 private:
  void MarkChanged(int y, int r, BlockRowScratch& scratch) const {
    const uint8_t* b = blurred_.PixelAddress(0, y);
    const uint8_t* o = own_.PixelAddress(0, y);
    uint8_t* const changed = &scratch.changed[r * static_cast<size_t>(planes_.width)];
    MarkChangedColours(b, o, planes_.width, changed);
    uint8_t* const block_changed = scratch.block_changed.data();
    if (block_.across == 1) {
      for (int x = 0; x < planes_.width; ++x) block_changed[x] |= changed[x];
      return;
    }
    const int pairs = planes_.width / 2;
    for (int b = 0; b < pairs; ++b) block_changed[b] |= changed[2 * b] | changed[2 * b + 1];
    if (planes_.width % 2 != 0) block_changed[pairs] |= changed[planes_.width - 1];
  }

  void ComputeComponents(int y, int begin, int end, BlockRowScratch& scratch, int r) const {
    const size_t width = static_cast<size_t>(planes_.width);
    float* const into[3] = {&scratch.components[(3 * r) * width + begin],
                            &scratch.components[(3 * r + 1) * width + begin],
                            &scratch.components[(3 * r + 2) * width + begin]};
    HostRowComponents(table_, blurred_.PixelAddress(begin, y), end - begin, into);
  }

  // Blocks [begin, end), whose components are computed: each changed pixel's
  // Y, then each changed block's U and V (the mean of its pixels').
  void EncodeSpan(int rows, int begin, int end, BlockRowScratch& scratch) const {
    const size_t width = static_cast<size_t>(planes_.width);
    const int across = block_.across;
    const int begin_x = begin * across, end_x = std::min(end * across, planes_.width);
    const float* const components = scratch.components.data();
    uint8_t* const bytes = scratch.bytes.data();
    for (int r = 0; r < rows; ++r) {
      const uint8_t* const changed = scratch.changed.data() + r * width;
      QuantiseRow(table_, 0, components + 3 * r * width + begin_x, end_x - begin_x, bytes);
      uint8_t* const y = scratch.sites[r].y;
      const ptrdiff_t y_step = scratch.sites[r].y_step;
      WriteWhereSet(changed + begin_x, bytes, end_x - begin_x, y + begin_x * y_step, y_step);
    }
    // The blocks wholly inside the frame by rows of lanes; a last block cut by
    // the frame's right edge on its own.
    const int whole_end = std::min(end, planes_.width / across);
    const int whole = std::max(0, whole_end - begin);
    const RowSites& chroma = scratch.sites[0];
    float* const means = scratch.means.data();
    for (int k = 1; k <= 2; ++k) {
      const float* const top = components + k * width;
      const float* const bottom = rows > 1 ? components + (3 + k) * width : nullptr;
      const ptrdiff_t at = static_cast<ptrdiff_t>(begin) * across;
      BlockMeansRow(top + at, bottom != nullptr ? bottom + at : nullptr, across, whole, means);
      for (int block = begin + whole; block < end; ++block)
        means[block - begin] = CutBlockMean(rows, block, k, scratch);
      QuantiseRow(table_, k, means, end - begin, bytes);
      uint8_t* const plane = k == 1 ? chroma.u : chroma.v;
      const ptrdiff_t step = chroma.chroma_step;
      WriteWhereSet(scratch.block_changed.data() + begin, bytes, end - begin, plane + begin * step,
                    step);
    }
  }

  // Component k's mean over the part of block `block` inside the frame.
  float CutBlockMean(int rows, int block, int k, const BlockRowScratch& scratch) const {
    const size_t width = static_cast<size_t>(planes_.width);
    const int x0 = block * block_.across, x1 = std::min(x0 + block_.across, planes_.width);
    float sum = 0.0f;
    int count = 0;
    for (int r = 0; r < rows; ++r) {
      const float* const row = scratch.components.data() + (3 * r + k) * width;
      for (int x = x0; x < x1; ++x) {
        sum += row[x];
        ++count;
      }
    }
    return sum / count;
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
