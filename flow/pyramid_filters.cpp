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
#include <functional>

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

// Each thread's line buffer holds the line's values followed by the smoothed
// results. The rows of `source` smoothed into `destination`, which may be the
// same image.
void SmoothRows(const ZoImage& source, ZoImage& destination) {
  const int width = source.width;
  const InteriorSmoother interior = ChosenInteriorSmoother();
  const auto smooth_rows = [&](int begin, int end, float* line) {
    float* out = line + width;
    for (int y = begin; y < end; ++y) {
      ReadValues(source, 0, y, width, line);
      SmoothLanes(line, width, 1, interior, out);
      WriteValues(destination, 0, y, width, out);
    }
  };
  ForEachRangeWithScratch(source.height, 5 * static_cast<int64_t>(width),
                          ScratchCount(2 * static_cast<int64_t>(width)), smooth_rows,
                          HasSeparateRows(destination));
}

// Called once columns [x, x + count) are smoothed over the whole height.
typedef std::function<void(int x, int count)> ColumnsDone;

void SmoothColumns(ZoImage& image, const ColumnsDone& done = nullptr) {
  const int block = std::max(1, std::min(kColumnBlock, image.width));
  const int64_t block_floats = static_cast<int64_t>(block) * image.height;
  const InteriorSmoother interior = ChosenInteriorSmoother();
  const int blocks = image.width > 0 ? (image.width + block - 1) / block : 0;
  const auto smooth_blocks = [&](int begin, int end, float* line) {
    float* out = line + block_floats;
    for (int b = begin; b < end; ++b) {
      const int x0 = b * block;
      const int lanes = std::min(block, image.width - x0);
      for (int y = 0; y < image.height; ++y) ReadValues(image, x0, y, lanes, line + y * lanes);
      SmoothLanes(line, image.height, lanes, interior, out);
      for (int y = 0; y < image.height; ++y) WriteValues(image, x0, y, lanes, out + y * lanes);
      if (done) done(x0, lanes);
    }
  };
  ForEachRangeWithScratch(blocks, 5 * block_floats, ScratchCount(2 * block_floats), smooth_blocks,
                          HasSeparateRows(image));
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
  SmoothRows(image, image);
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

namespace {

bool IsPlainFloatGrey(const ZoImage& image) {
  return image.type == ZoFloat && image.channels == 1 && image.pixel_stride == 4 &&
         image.data != nullptr;
}

const float* FloatRow(const ZoImage& image, int y) {
  return reinterpret_cast<const float*>(image.PixelAddress(0, y));
}

// The row pass of PyramidSmooth at column `c` of a row of `length` values:
// SmoothLanes' value there (with every tap inside, its interior sum equals this
// one, the same products added in the same order to the same weight sum).
float SmoothedAt(const float* line, int length, int c) {
  return SmoothedEdgeValue(line, length, 1, c, 0);
}

// Row `y` of the source smoothed along the row, at columns 1, 3, .. 2 count - 1:
// the first column and those whose taps reach past the row's end cut off, the
// rest in the interior form (the same products and order either way).
__attribute__((always_inline)) inline void SmoothOddColumnsBody(const float* line, int length,
                                                                int count, float* out) {
  const double full = FullWeightSum();
  const double k0 = kTaps[0], k1 = kTaps[1], k2 = kTaps[2], k3 = kTaps[3], k4 = kTaps[4];
  int interior_end = count;  // outputs before it have every tap inside
  while (interior_end > 1 && 2 * (interior_end - 1) + 3 >= length) --interior_end;
  const int interior_begin = std::min(1, count);
  for (int x = 0; x < interior_begin; ++x) out[x] = SmoothedAt(line, length, 2 * x + 1);
  for (int x = interior_begin; x < interior_end; ++x) {
    const int c = 2 * x + 1;
    double sum = 0.0;
    sum += k0 * line[c - 2];
    sum += k1 * line[c - 1];
    sum += k2 * line[c];
    sum += k3 * line[c + 1];
    sum += k4 * line[c + 2];
    out[x] = static_cast<float>(sum / full);
  }
  for (int x = std::max(interior_end, interior_begin); x < count; ++x)
    out[x] = SmoothedAt(line, length, 2 * x + 1);
}

// The column pass at row r of `height` rows from the row-smoothed rows r - 2 ..
// r + 2 (null where outside), `count` values each: SmoothedEdgeValue's taps,
// products and order, per value.
void SmoothAcrossRows(const float* const rows[5], int count, float* out) {
  double weight_sum = 0.0;
  for (int t = 0; t < 5; ++t) {
    if (rows[t] != nullptr) weight_sum += kTaps[t];
  }
  for (int x = 0; x < count; ++x) {
    double sum = 0.0;
    for (int t = 0; t < 5; ++t) {
      if (rows[t] != nullptr) sum += static_cast<double>(kTaps[t]) * rows[t][x];
    }
    out[x] = static_cast<float>(sum / weight_sum);
  }
}

// All five rows inside: the interior form with the taps unrolled.
__attribute__((always_inline)) inline void SmoothAcrossFullRowsBody(const float* const rows[5],
                                                                    int count, float* out) {
  const double full = FullWeightSum();
  const double k0 = kTaps[0], k1 = kTaps[1], k2 = kTaps[2], k3 = kTaps[3], k4 = kTaps[4];
  const float *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4];
  for (int x = 0; x < count; ++x) {
    double sum = 0.0;
    sum += k0 * r0[x];
    sum += k1 * r1[x];
    sum += k2 * r2[x];
    sum += k3 * r3[x];
    sum += k4 * r4[x];
    out[x] = static_cast<float>(sum / full);
  }
}

// The reduction's two passes, compiled twice: portable, and for wide vector
// units (each output its own sum, so the same bits).
struct ReductionPasses {
  void (*smooth_odd_columns)(const float* line, int length, int count, float* out);
  void (*smooth_across_full_rows)(const float* const rows[5], int count, float* out);
};

void SmoothOddColumns(const float* line, int length, int count, float* out) {
  SmoothOddColumnsBody(line, length, count, out);
}

void SmoothAcrossFullRows(const float* const rows[5], int count, float* out) {
  SmoothAcrossFullRowsBody(rows, count, out);
}

#if TAVRIN_HAS_WIDE_VECTORS
TAVRIN_WIDE_TARGET void SmoothOddColumnsWide(const float* line, int length, int count,
                                             float* out) {
  SmoothOddColumnsBody(line, length, count, out);
}

TAVRIN_WIDE_TARGET void SmoothAcrossFullRowsWide(const float* const rows[5], int count,
                                                 float* out) {
  SmoothAcrossFullRowsBody(rows, count, out);
}
#endif

ReductionPasses ChosenReductionPasses() {
#if TAVRIN_HAS_WIDE_VECTORS
  if (WideVectorsEnabled()) return {SmoothOddColumnsWide, SmoothAcrossFullRowsWide};
#endif
  return {SmoothOddColumns, SmoothAcrossFullRows};
}

}  // namespace

void ReduceByTwoFrom(const ZoImage& source, ZoImage& destination) {
  if (!IsPlainFloatGrey(source) || !IsPlainFloatGrey(destination)) {
    ZoImage copy(source.width, source.height, source.channels, source.type, 0);
    copy.CopyPartFrom(0, 0, source, 0, 0, source.width, source.height);
    ReduceByTwo(copy, destination);
    return;
  }
  const int source_width = source.width;
  const int source_height = source.height;
  const int width = std::min(destination.width, source_width / 2);
  const int height = std::min(destination.height, source_height / 2);
  if (width <= 0 || height <= 0) return;
  const bool may_split = HasSeparateRows(destination) && !ShareMemory(destination, source);
  const ReductionPasses passes = ChosenReductionPasses();
  // Five row-smoothed source rows per thread, kept round in a ring.
  const auto reduce_rows = [&](int begin, int end, float* ring) {
    const auto slot = [&](int j) { return ring + static_cast<ptrdiff_t>(j % 5) * width; };
    int next_row = std::max(0, 2 * begin - 1);  // the next source row to smooth
    for (int y = begin; y < end; ++y) {
      const int r = 2 * y + 1;
      const int last = std::min(source_height - 1, r + 2);
      for (; next_row <= last; ++next_row)
        passes.smooth_odd_columns(FloatRow(source, next_row), source_width, width,
                                  slot(next_row));
      const float* rows[5];
      bool all_inside = true;
      for (int t = 0; t < 5; ++t) {
        const int j = r - 2 + t;
        const bool inside = j >= 0 && j < source_height;
        rows[t] = inside ? slot(j) : nullptr;
        all_inside = all_inside && inside;
      }
      float* out = reinterpret_cast<float*>(destination.PixelAddress(0, y));
      if (all_inside) {
        passes.smooth_across_full_rows(rows, width, out);
      } else {
        SmoothAcrossRows(rows, width, out);
      }
    }
  };
  ForEachRangeWithScratch(height, 10 * static_cast<int64_t>(width),
                          ScratchCount(5 * static_cast<int64_t>(width)), reduce_rows, may_split);
}

namespace {

bool CanBandPassInTwoSplits(const ZoImage& level, const ZoImage& smoothed) {
  return IsPlainFloatGrey(level) && IsPlainFloatGrey(smoothed) && level.width == smoothed.width &&
         level.height == smoothed.height && HasSeparateRows(level) &&
         HasSeparateRows(smoothed) && !ShareMemory(level, smoothed);
}

// level(x, y) - smoothed(x, y) at columns [x, x + count) of every row, as
// ZoImage::Subtract computes it.
void SubtractColumns(ZoImage& level, const ZoImage& smoothed, int x, int count) {
  for (int y = 0; y < level.height; ++y) {
    float* row = reinterpret_cast<float*>(level.PixelAddress(x, y));
    const float* other = FloatRow(smoothed, y) + x;
    for (int i = 0; i < count; ++i) row[i] = row[i] - other[i];
  }
}

}  // namespace

// Two splits: the rows smoothed from the level into the copy, then the copy's
// columns smoothed, each block taken off the level as soon as it is done.
void BandPass(ZoImage& level, ZoImage& smoothed) {
  if (!CanBandPassInTwoSplits(level, smoothed)) {
    smoothed.CopyPartFrom(0, 0, level, 0, 0, level.width, level.height);
    PyramidSmooth(smoothed);
    level.Subtract(smoothed);
    return;
  }
  SmoothRows(level, smoothed);
  SmoothColumns(smoothed, [&](int x, int count) { SubtractColumns(level, smoothed, x, count); });
}
