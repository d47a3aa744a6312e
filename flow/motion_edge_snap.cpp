// Where to snap (the mask, and the flow's range over a small window), then the
// grey-guided weighted medians, row by row from a copy of the flow.
#include "flow/motion_edge_snap.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "flow/flow_consistency.h"
#include "flow/level_kernels.h"
#include "image/parallel_split.h"

namespace {

// Replaces flow vectors at untrusted or fast-changing pixels with weighted medians of their
// neighbourhood, component by component. SnapMotionEdges checks the images, copies the flow, and
// has FlowRange measure from that copy how much the flow varies around each pixel. It then gathers
// a window of Neighbour entries for each selected pixel, and WeightedMedian sorts them with
// ComesBefore and picks one value. The copy and the range image must be complete before the median
// loop, which writes into the caller's flow.
bool SameSize(const ZoImage& a, const ZoImage& b) {
  return a.width == b.width && a.height == b.height;
}

std::unique_ptr<ZoImage> NewFloatImage(int width, int height, int channels) {
  return std::unique_ptr<ZoImage>(new ZoImage(width, height, channels, ZoFloat, 0));
}

// For each pixel, the largest range (max - min) of either flow component over
// the window of `radius` around it: rows first, then columns.
void FlowRange(const FloatRows& flow, int step, int radius, const FloatRows& range) {
  const int width = flow.width;
  const int height = flow.height;
  // Minimum and maximum stay separate until the end, because the range of a square window can't be
  // built from the ranges of its rows.
  auto across = NewFloatImage(width, height, 4);  // min u, max u, min v, max v along rows
  const FloatRows across_rows(*across);
  ForEachRange(height, 8 * static_cast<int64_t>(width) * (2 * radius + 1),
               [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y) {
      const float* f = flow.Row(y);
      float* out = across_rows.Row(y);
      for (int x = 0; x < width; ++x) {
        float low_u = f[step * x], high_u = low_u, low_v = f[step * x + 1], high_v = low_v;
        for (int n = std::max(x - radius, 0); n <= std::min(x + radius, width - 1); ++n) {
          low_u = std::min(low_u, f[step * n]);
          high_u = std::max(high_u, f[step * n]);
          low_v = std::min(low_v, f[step * n + 1]);
          high_v = std::max(high_v, f[step * n + 1]);
        }
        out[4 * x] = low_u;
        out[4 * x + 1] = high_u;
        out[4 * x + 2] = low_v;
        out[4 * x + 3] = high_v;
      }
    }
  });
  // This pass reads up to `radius` rows above and below its own, so it is a second split, begun
  // once the row pass has filled `across`.
  ForEachRange(height, 8 * static_cast<int64_t>(width) * (2 * radius + 1),
               [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y) {
      float* out = range.Row(y);
      for (int x = 0; x < width; ++x) {
        float low_u = across_rows.Row(y)[4 * x], high_u = across_rows.Row(y)[4 * x + 1];
        float low_v = across_rows.Row(y)[4 * x + 2], high_v = across_rows.Row(y)[4 * x + 3];
        for (int n = std::max(y - radius, 0); n <= std::min(y + radius, height - 1); ++n) {
          const float* a = across_rows.Row(n) + 4 * x;
          low_u = std::min(low_u, a[0]);
          high_u = std::max(high_u, a[1]);
          low_v = std::min(low_v, a[2]);
          high_v = std::max(high_v, a[3]);
        }
        // The components are compared, not added: u from 1 to 3 and v from 0 to 0.5 give 2.
        out[x] = std::max(high_u - low_u, high_v - low_v);
      }
    }
  });
}

struct Neighbour {
  float value;
  float weight;
  int order;  // position in the window: breaks ties between equal values
};

// Values in increasing order, NaN last, equal values in window order: a total
// order, so the sort is well defined on any input and gives one result.
bool ComesBefore(const Neighbour& a, const Neighbour& b) {
  const bool a_nan = a.value != a.value;
  const bool b_nan = b.value != b.value;
  // When just one value is NaN, a comes first only if b is the NaN one.
  if (a_nan || b_nan) return a_nan == b_nan ? a.order < b.order : b_nan;
  return a.value < b.value || (a.value == b.value && a.order < b.order);
}

// The weighted median: the smallest value at which the weights reach half.
float WeightedMedian(std::vector<Neighbour>& neighbours) {
  // Reorders the caller's vector, which must not be empty. Values 1, 2, 5 with weights 1, 0.5, 1
  // total 2.5; the running sum passes 1.25 at the second entry, so the result is 2.
  std::sort(neighbours.begin(), neighbours.end(), ComesBefore);
  float total = 0.0f;
  for (const Neighbour& n : neighbours) total += n.weight;
  float reached = 0.0f;
  for (const Neighbour& n : neighbours) {
    reached += n.weight;
    if (reached >= 0.5f * total) return n.value;
  }
  // Reached when no comparison succeeds, for example when a NaN grey value has made the total NaN.
  return neighbours.back().value;
}

}  // namespace

void SnapMotionEdges(ZoImage& flow, const ZoImage& grey, const ZoImage& mask,
                     const EdgeSnapSettings& settings) {
  if (flow.type != ZoFloat || flow.channels < 2 || grey.type != ZoFloat || grey.channels < 1 ||
      mask.type != ZoFloat || mask.channels < 1 || !SameSize(flow, grey) ||
      !SameSize(flow, mask) || flow.width <= 0 || flow.height <= 0) {
    return;
  }
  const int width = flow.width;
  const int height = flow.height;
  const int step = flow.channels;
  const int radius = std::max(settings.radius, 0);
  // Medians read this copy, so a pixel already replaced never influences its neighbours and the
  // result doesn't depend on how rows are split.
  auto original = NewFloatImage(width, height, 2);
  original->CopyPartFrom(0, 0, flow, 0, 0, width, height);
  auto range = NewFloatImage(width, height, 1);
  const FloatRows source(*original);
  const FloatRows range_rows(*range);
  FlowRange(source, 2, std::max(settings.edge_radius, 0), range_rows);
  const FloatRows flow_rows(flow);
  const FloatRows grey_rows(grey);
  const FloatRows mask_rows(mask);
  // The floor keeps a zero or negative spread from dividing by zero or flipping sign.
  const float inverse_spread = 1.0f / std::max(settings.grey_spread, 1e-6f);
  const int window = (2 * radius + 1) * (2 * radius + 1);
  ForEachRange(height, static_cast<int64_t>(width) * window, [&](int begin, int end, int) {
    // Each range has its own vectors, so concurrent ranges share no scratch, and the reserved
    // capacity serves all its pixels.
    std::vector<Neighbour> along_u, along_v;
    along_u.reserve(static_cast<size_t>(window));
    along_v.reserve(static_cast<size_t>(window));
    for (int y = begin; y < end; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool trusted = mask_rows.Row(y)[mask.channels * x] == kMotionTrusted;
        // An untrusted pixel is always recomputed; a trusted one only where the range exceeds the
        // jump.
        if (trusted && !(range_rows.Row(y)[x] > settings.edge_jump)) continue;
        const float centre = grey_rows.Row(y)[grey.channels * x];
        along_u.clear();
        along_v.clear();
        int order = 0;
        // Windows are clipped at the borders, not padded: with radius 4 a corner of a large image
        // gathers 25 entries instead of 81. The pixel itself is always included, so the vectors
        // are never empty.
        for (int ny = std::max(y - radius, 0); ny <= std::min(y + radius, height - 1); ++ny) {
          for (int nx = std::max(x - radius, 0); nx <= std::min(x + radius, width - 1); ++nx) {
            const float difference = (grey_rows.Row(ny)[grey.channels * nx] - centre) *
                                     inverse_spread;
            // With a spread of 8, grey differences of 0, 8 and 24 give weights 1, 0.5 and 0.1.
            float weight = 1.0f / (1.0f + difference * difference);
            if (mask_rows.Row(ny)[mask.channels * nx] != kMotionTrusted) {
              weight *= settings.untrusted_weight;
            }
            const float* f = source.Row(ny) + 2 * nx;
            along_u.push_back(Neighbour{f[0], weight, order});
            along_v.push_back(Neighbour{f[1], weight, order});
            ++order;
          }
        }
        float* out = flow_rows.Row(y) + step * x;
        // Each component is sorted separately, so the new u and v may come from different
        // neighbours. Channels beyond the second stay untouched.
        out[0] = WeightedMedian(along_u);
        out[1] = WeightedMedian(along_v);
      }
    }
  });
}
