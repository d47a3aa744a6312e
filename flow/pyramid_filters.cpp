// The five-tap pyramid low-pass filter and the reduction by two built on it.
//
// Each output is the double-precision sum of the in-range taps times the line
// values, divided by the double sum of those taps' weights, stored as a float.
// Float images are read and written directly; other types go through ReadPixel
// and WritePixel, which convert with the type's reader and writer.
#include "flow/pyramid_filters.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "image/parallel_split.h"
#include "image/scratch_pool.h"
#include "image/wide_vectors.h"

namespace {

constexpr float kTaps[5] = {0.05f, 0.25f, 0.4f, 0.25f, 0.05f};

// The weight sum of the full kernel, in the order the taps are visited.
double FullWeightSum() {
  double sum = 0.0;
  for (float tap : kTaps) sum += tap;
  return sum;
}

// One output with taps cut off at the line ends (used near the borders). The
// line holds `lanes` independent lines side by side: element (x, lane) is at
// x * lanes + lane.
float SmoothedEdgeValue(const float* line, int length, int lanes, int x, int lane) {
  double sum = 0.0;
  double weight_sum = 0.0;
  for (int t = 0; t < 5; ++t) {
    const int j = x - 2 + t;
    if (j < 0 || j >= length) continue;
    sum += static_cast<double>(kTaps[t]) * line[static_cast<ptrdiff_t>(j) * lanes + lane];
    weight_sum += kTaps[t];
  }
  return static_cast<float>(sum / weight_sum);
}

// Interior outputs [begin, end) of flat index i, which walks positions and
// lanes together: all five taps, `n` elements apart. Compiled twice: portable,
// and for wide vector units (each output its own sum, so the same bits).
__attribute__((always_inline)) inline void SmoothInteriorBody(const float* line, ptrdiff_t n,
                                                              ptrdiff_t interior_begin,
                                                              ptrdiff_t interior_end, float* out) {
  const double full = FullWeightSum();
  const double k0 = kTaps[0], k1 = kTaps[1], k2 = kTaps[2], k3 = kTaps[3], k4 = kTaps[4];
  for (ptrdiff_t i = interior_begin; i < interior_end; ++i) {
    double sum = 0.0;
    sum += k0 * line[i - 2 * n];
    sum += k1 * line[i - n];
    sum += k2 * line[i];
    sum += k3 * line[i + n];
    sum += k4 * line[i + 2 * n];
    out[i] = static_cast<float>(sum / full);
  }
}

void SmoothInterior(const float* line, ptrdiff_t n, ptrdiff_t begin, ptrdiff_t end, float* out) {
  SmoothInteriorBody(line, n, begin, end, out);
}

#if TAVRIN_HAS_WIDE_VECTORS
TAVRIN_WIDE_TARGET void SmoothInteriorWide(const float* line, ptrdiff_t n, ptrdiff_t begin,
                                           ptrdiff_t end, float* out) {
  SmoothInteriorBody(line, n, begin, end, out);
}
#endif

typedef void (*InteriorSmoother)(const float* line, ptrdiff_t n, ptrdiff_t begin, ptrdiff_t end,
                                 float* out);

InteriorSmoother ChosenInteriorSmoother() {
#if TAVRIN_HAS_WIDE_VECTORS
  if (WideVectorsEnabled()) return SmoothInteriorWide;
#endif
  return SmoothInterior;
}

// Smooths `lanes` interleaved lines of `length` values from `line` into `out`
// (same layout; the two do not overlap).
void SmoothLanes(const float* line, int length, int lanes, InteriorSmoother interior, float* out) {
  const int head = std::min(2, length);
  const int tail_start = std::max(head, length - 2);
  for (int x = 0; x < head; ++x) {
    for (int k = 0; k < lanes; ++k) out[x * lanes + k] = SmoothedEdgeValue(line, length, lanes, x, k);
  }
  const ptrdiff_t n = lanes;
  interior(line, n, 2 * n, static_cast<ptrdiff_t>(tail_start) * n, out);
  for (int x = tail_start; x < length; ++x) {
    for (int k = 0; k < lanes; ++k) out[x * lanes + k] = SmoothedEdgeValue(line, length, lanes, x, k);
  }
}

// Moves `count` adjacent values of row y between a one-channel image and a
// float array: block copies for ZoFloat, ReadPixel and WritePixel otherwise.
void ReadValues(const ZoImage& image, int x, int y, int count, float* values) {
  if (image.type == ZoFloat) {
    std::memcpy(values, image.PixelAddress(x, y), sizeof(float) * static_cast<size_t>(count));
    return;
  }
  for (int i = 0; i < count; ++i) image.ReadPixel(x + i, y, values + i);
}

void WriteValues(ZoImage& image, int x, int y, int count, const float* values) {
  if (image.type == ZoFloat) {
    std::memcpy(image.PixelAddress(x, y), values, sizeof(float) * static_cast<size_t>(count));
    return;
  }
  for (int i = 0; i < count; ++i) image.WritePixel(x + i, y, values + i);
}

// Columns smoothed together: the vertical pass reads this many adjacent pixels
// of each row at once.
constexpr int kColumnBlock = 16;

int ScratchCount(int64_t floats) {
  if (floats > INT_MAX) throw ZoErrNoMemory;
  return static_cast<int>(std::max<int64_t>(floats, 1));
}

// Each thread's line buffer holds the line's values followed by the smoothed
// results.
void SmoothRows(ZoImage& image) {
  const int width = image.width;
  const bool may_split = HasSeparateRows(image);
  const ScratchPerThread buffers(ScratchCount(2 * static_cast<int64_t>(width)),
                                 may_split ? SplitThreadCount() : 1);
  const InteriorSmoother interior = ChosenInteriorSmoother();
  const auto smooth_rows = [&](int begin, int end, int thread) {
    float* line = buffers.For(thread);
    float* out = line + width;
    for (int y = begin; y < end; ++y) {
      ReadValues(image, 0, y, width, line);
      SmoothLanes(line, width, 1, interior, out);
      WriteValues(image, 0, y, width, out);
    }
  };
  ForEachRange(image.height, 5 * static_cast<int64_t>(width), smooth_rows, may_split);
}

void SmoothColumns(ZoImage& image) {
  const int block = std::max(1, std::min(kColumnBlock, image.width));
  const int64_t block_floats = static_cast<int64_t>(block) * image.height;
  const bool may_split = HasSeparateRows(image);
  const ScratchPerThread buffers(ScratchCount(2 * block_floats), may_split ? SplitThreadCount() : 1);
  const InteriorSmoother interior = ChosenInteriorSmoother();
  const int blocks = image.width > 0 ? (image.width + block - 1) / block : 0;
  const auto smooth_blocks = [&](int begin, int end, int thread) {
    float* line = buffers.For(thread);
    float* out = line + block_floats;
    for (int b = begin; b < end; ++b) {
      const int x0 = b * block;
      const int lanes = std::min(block, image.width - x0);
      for (int y = 0; y < image.height; ++y) ReadValues(image, x0, y, lanes, line + y * lanes);
      SmoothLanes(line, image.height, lanes, interior, out);
      for (int y = 0; y < image.height; ++y) WriteValues(image, x0, y, lanes, out + y * lanes);
    }
  };
  ForEachRange(blocks, 5 * block_floats, smooth_blocks, may_split);
}

bool HasOneChannel(const ZoImage& image) {
  if (image.channels == 1) return true;
  std::fputs("error!\n", stderr);
  return false;
}

}  // namespace

// An image with other than one channel gets the message and is left as it is.
void PyramidSmooth(ZoImage& image) {
  if (!HasOneChannel(image)) return;
  if (image.read_elem == nullptr) return;
  SmoothRows(image);
  SmoothColumns(image);
}

// Only the destination pixels whose source (2x + 1, 2y + 1) lies inside the
// source are written, so a destination larger than half the source is safe.
void ReduceByTwo(ZoImage& source, ZoImage& destination) {
  PyramidSmooth(source);
  if (source.channels != 1 || source.read_elem == nullptr) return;
  if (!HasOneChannel(destination) || destination.read_elem == nullptr) return;
  const int width = std::min(destination.width, source.width / 2);
  const int height = std::min(destination.height, source.height / 2);
  const auto reduce_rows = [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y) {
      for (int x = 0; x < width; ++x) {
        float value;
        ReadValues(source, 2 * x + 1, 2 * y + 1, 1, &value);
        WriteValues(destination, x, y, 1, &value);
      }
    }
  };
  ForEachRange(height, width, reduce_rows,
               HasSeparateRows(destination) && !ShareMemory(destination, source));
}
