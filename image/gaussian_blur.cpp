// Separable Gaussian blur with a base-2 kernel, in place, rows then columns.
//
// Every line (row or column) is read into a float buffer, then each output
// position is computed from the buffer in three segments: the start segment and
// the end segment, whose cut-off kernels are renormalised over the taps inside the
// line, and the interior, which uses the whole (already normalised) kernel. A
// position covered by both edge segments keeps the end segment's value. The
// edge segments run in vector lanes (image/gaussian_edges.h) for radii up to 64;
// longer kernels keep the plain loops below, one position at a time.
//
// Adjacent columns are smoothed together as one line of many elements per
// position, so both passes read and write contiguous runs. The interior keeps
// 32 outputs (64 on wide vector units) in registers while it walks the taps, a
// contiguous multiply-add that the compiler vectorises; each output still sums
// its taps from j = p - r upward, one float rounding per step, exactly as one
// output at a time would.
#include "image/gaussian_blur.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "image/gaussian_edges.h"
#include "image/parallel_split.h"
#include "image/progress.h"
#include "image/scratch_pool.h"
#include "image/wide_vectors.h"

namespace {

// Radii above this are not blurred: their kernel alone would need more than
// 2^21 floats, and 2r + 1 must stay far from the int range.
constexpr float kMaxRadius = 1048576.0f;

// Outputs accumulated together in the interior; the block lives on the stack.
constexpr int kInteriorBlock = 512;

// kernel[i] for i = 0 .. 2r: 2^(-d^2 / s2) with d = |i - r| and s2 = (radius/3)^2,
// normalised by the float sum of the unrounded double weights.
void BuildKernel(float radius, int r, float* kernel) {
  const float third = radius * (1.0f / 3.0f);
  const float s2 = third * third;
  float sum = 0.0f;
  for (int i = 0; i <= 2 * r; ++i) {
    const float d = static_cast<float>(std::abs(i - r));
    // 2^-0 is 1 whatever s2 is; this keeps a vanishing radius (s2 == 0) from
    // producing 0/0 at the centre tap.
    const double exponent = d == 0.0f ? 0.0 : -(static_cast<double>(d) * d) / s2;
    const double w = std::pow(2.0, exponent);
    kernel[i] = static_cast<float>(w);
    sum = static_cast<float>(sum + w);
  }
  for (int i = 0; i <= 2 * r; ++i) kernel[i] = kernel[i] / sum;
}

float RoundingOffsetFor(ZoDataType type) {
  return (type == ZoUInt8 || type == ZoUInt16) ? 0.5f : 0.0f;
}

// Where one line of the image lives: `length` positions of `channels`
// contiguous elements each, position p starting at base + p * step bytes. A row
// is a line of the image's channels; a block of adjacent columns is one line
// whose positions hold the block's pixels of one row side by side, since every
// channel is smoothed alike and independently.
struct LineView {
  uint8_t* base;
  ptrdiff_t step;
  int length;
  int channels;
};

// Reads lines into float buffers and writes float results back, by block copy
// for ZoFloat images and through the type's reader and writer otherwise.
class LineIo {
 public:
  explicit LineIo(const ZoImage& image)
      : elem_size_(image.elem_size),
        is_float_(image.type == ZoFloat),
        reader_(image.read_elem),
        writer_(LookupConverter(image.type, ZoFloat)) {}

  bool Usable() const { return is_float_ || (reader_ != nullptr && writer_ != nullptr); }

  void Read(const LineView& line, float* buffer) const {
    const size_t bytes = sizeof(float) * static_cast<size_t>(line.channels);
    if (is_float_ && line.step == static_cast<ptrdiff_t>(bytes)) {
      std::memcpy(buffer, line.base, bytes * static_cast<size_t>(line.length));
      return;
    }
    for (int p = 0; p < line.length; ++p) {
      const uint8_t* elements = line.base + p * line.step;
      float* out = buffer + static_cast<ptrdiff_t>(p) * line.channels;
      if (is_float_) {
        std::memcpy(out, elements, bytes);
      } else {
        for (int c = 0; c < line.channels; ++c) reader_(out + c, elements + c * elem_size_);
      }
    }
  }

  // Writes values[0 .. count) to elements first .. first + count - 1 of
  // position p.
  void Write(const LineView& line, int p, int64_t first, int count, const float* values) const {
    uint8_t* elements = line.base + p * line.step + first * elem_size_;
    if (is_float_) {
      std::memcpy(elements, values, sizeof(float) * static_cast<size_t>(count));
    } else {
      for (int i = 0; i < count; ++i) writer_(elements + i * elem_size_, values + i);
    }
  }

  // Writes values[0 .. count) to the flat element indices first .. first +
  // count - 1 of the line, where flat index q is element q % channels of
  // position q / channels.
  void WriteFlat(const LineView& line, int64_t first, int count, const float* values) const {
    if (line.step == static_cast<ptrdiff_t>(line.channels) * elem_size_) {
      Write(line, 0, first, count, values);  // the positions are contiguous
      return;
    }
    int p = static_cast<int>(first / line.channels);
    int element = static_cast<int>(first % line.channels);
    while (count > 0) {
      const int n = std::min(count, line.channels - element);
      Write(line, p, element, n, values);
      values += n;
      count -= n;
      ++p;
      element = 0;
    }
  }

 private:
  int elem_size_;
  bool is_float_;
  ElementConverter reader_;
  ElementConverter writer_;
};

// The interior's tap loop; see AccumulateTaps below.
typedef void (*TapAccumulator)(const float* source, int64_t stride, const float* weights, int taps,
                               int count, float offset, float* out);

struct KernelView {
  const float* weights;
  int r;
  float offset;
  TapAccumulator accumulate;
  // The ends of the pass's lines in lanes; null: the plain loops below.
  const GaussianEdges* edges;
};

// One cut-off output position: taps j from `start` over `taps` positions in
// direction `step`, accumulated per element in float and divided by the double
// sum of the used weights. Elements are done in blocks with the tap loop outside
// so that the inner loop runs over contiguous elements.
void SmoothEdgePosition(const LineIo& io, const LineView& line, const float* buffer,
                        const KernelView& kernel, int p, int start, int taps, int step) {
  double weight_sum = 0.0;
  for (int n = 0, j = start; n < taps; ++n, j += step) weight_sum += kernel.weights[j - p + kernel.r];
  float acc[kInteriorBlock];
  for (int c0 = 0; c0 < line.channels; c0 += kInteriorBlock) {
    const int count = std::min(kInteriorBlock, line.channels - c0);
    for (int i = 0; i < count; ++i) acc[i] = 0.0f;
    for (int n = 0, j = start; n < taps; ++n, j += step) {
      const float w = kernel.weights[j - p + kernel.r];
      const float* source = buffer + static_cast<ptrdiff_t>(j) * line.channels + c0;
      for (int i = 0; i < count; ++i) acc[i] = acc[i] + w * source[i];
    }
    for (int i = 0; i < count; ++i) acc[i] = static_cast<float>(acc[i] / weight_sum) + kernel.offset;
    io.Write(line, p, c0, count, acc);
  }
}

// The same for lines of a few elements per position (rows of one- to
// four-channel images), with the accumulators in registers.
template <int kChannels>
void SmoothEdgePositionFixed(const LineIo& io, const LineView& line, const float* buffer,
                             const KernelView& kernel, int p, int start, int taps, int step) {
  double weight_sum = 0.0;
  float acc[kChannels] = {};
  for (int n = 0, j = start; n < taps; ++n, j += step) {
    const float w = kernel.weights[j - p + kernel.r];
    weight_sum += w;
    const float* source = buffer + static_cast<ptrdiff_t>(j) * kChannels;
    for (int c = 0; c < kChannels; ++c) acc[c] = acc[c] + w * source[c];
  }
  for (int c = 0; c < kChannels; ++c) {
    acc[c] = static_cast<float>(acc[c] / weight_sum) + kernel.offset;
  }
  io.Write(line, p, 0, kChannels, acc);
}

typedef void (*EdgeSmoother)(const LineIo&, const LineView&, const float*, const KernelView&, int,
                             int, int, int);

EdgeSmoother EdgeSmootherFor(int channels) {
  switch (channels) {
    case 1: return SmoothEdgePositionFixed<1>;
    case 2: return SmoothEdgePositionFixed<2>;
    case 3: return SmoothEdgePositionFixed<3>;
    case 4: return SmoothEdgePositionFixed<4>;
    default: return SmoothEdgePosition;
  }
}

// Elements accumulated together in registers in the interior: eight vectors of
// the portable width, and eight of the wide one. Each sum adds one product a tap,
// so with fewer sums the additions wait on each other; eight keep the loads
// busy. Every element has its own sum, so the grouping changes no bit.
constexpr int kLanes = 32;
constexpr int kWideLanes = 64;

// acc[i] = sum over t of k[t] * source[i + t * stride], t upward from 0, for
// `count` elements, the sums kept in registers over the whole kernel. Compiled
// twice: portable, and for wide vector units.
template <int kLanes>
__attribute__((always_inline)) inline void AccumulateTapsBody(const float* source, int64_t stride,
                                                              const float* weights, int taps,
                                                              int count, float offset, float* out) {
  int i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    float acc[kLanes] = {};
    for (int t = 0; t < taps; ++t) {
      const float w = weights[t];
      const float* tap = source + i + t * stride;
      for (int lane = 0; lane < kLanes; ++lane) acc[lane] = acc[lane] + w * tap[lane];
    }
    for (int lane = 0; lane < kLanes; ++lane) out[i + lane] = acc[lane] + offset;
  }
  for (; i < count; ++i) {
    float acc = 0.0f;
    for (int t = 0; t < taps; ++t) acc = acc + weights[t] * source[i + t * stride];
    out[i] = acc + offset;
  }
}

void AccumulateTaps(const float* source, int64_t stride, const float* weights, int taps, int count,
                    float offset, float* out) {
  AccumulateTapsBody<kLanes>(source, stride, weights, taps, count, offset, out);
}

#if TAVRIN_HAS_WIDE_VECTORS
TAVRIN_WIDE_TARGET void AccumulateTapsWide(const float* source, int64_t stride,
                                           const float* weights, int taps, int count, float offset,
                                           float* out) {
  AccumulateTapsBody<kWideLanes>(source, stride, weights, taps, count, offset, out);
}
#endif

TapAccumulator ChosenTapAccumulator() {
#if TAVRIN_HAS_WIDE_VECTORS
  if (WideVectorsEnabled()) return AccumulateTapsWide;
#endif
  return AccumulateTaps;
}

// Interior positions r .. L-r-1 with the full kernel, over flat element indices
// q = p * channels + c: out[q] = sum over t of k[t] * buffer[q + (t - r) * channels].
void SmoothInterior(const LineIo& io, const LineView& line, const float* buffer,
                    const KernelView& kernel) {
  const int64_t channels = line.channels;
  const int64_t begin = kernel.r * channels;
  const int64_t end = (line.length - kernel.r) * channels;
  float out[kInteriorBlock];
  for (int64_t q0 = begin; q0 < end; q0 += kInteriorBlock) {
    const int count = static_cast<int>(std::min<int64_t>(kInteriorBlock, end - q0));
    kernel.accumulate(buffer + q0 - begin, channels, kernel.weights, 2 * kernel.r + 1, count,
                   kernel.offset, out);
    io.WriteFlat(line, q0, count, out);
  }
}

// Where GaussianEdges hands a line's edge results: LineIo::Write.
struct EdgeWriter {
  const LineIo* io;
  const LineView* line;
};

void WriteEdgeValues(void* context, int p, int first, int count, const float* values) {
  const EdgeWriter& writer = *static_cast<const EdgeWriter*>(context);
  writer.io->Write(*writer.line, p, first, count, values);
}

// The plain loops over the cut-off positions: each position sums its weights
// and products itself.
void SmoothEdgesPlain(const LineIo& io, const LineView& line, const float* buffer,
                      const KernelView& kernel) {
  const int length = line.length;
  const int r = kernel.r;
  const EdgeSmoother smooth_edge = EdgeSmootherFor(line.channels);
  for (int p = 0; p < r && p < length; ++p) {
    smooth_edge(io, line, buffer, kernel, p, 0, std::min(p + r, length - 1) + 1, 1);
  }
  if (length - r >= 0) {
    for (int p = length - r; p < length; ++p) {
      smooth_edge(io, line, buffer, kernel, p, length - 1, length - std::max(p - r, 0), -1);
    }
  }
}

void SmoothLine(const LineIo& io, const LineView& line, float* buffer, const KernelView& kernel) {
  io.Read(line, buffer);
  if (kernel.edges != nullptr) {
    EdgeWriter writer{&io, &line};
    kernel.edges->Smooth(buffer, line.channels, kernel.offset, WriteEdgeValues, &writer);
  } else {
    SmoothEdgesPlain(io, line, buffer, kernel);
  }
  if (line.length - kernel.r > kernel.r) SmoothInterior(io, line, buffer, kernel);
}

// Columns smoothed together as one line; the buffer holds height x block pixels.
constexpr int kColumnBlock = 16;

LineView RowOf(const ZoImage& image, int y) {
  return LineView{image.PixelAddress(0, y), image.pixel_stride, image.width, image.channels};
}

LineView ColumnsOf(const ZoImage& image, int x, int columns) {
  return LineView{image.PixelAddress(x, 0), image.row_step, image.height,
                  columns * image.channels};
}

}  // namespace

// A radius that is NaN, not above 0 or above kMaxRadius leaves the image as it
// is, and so does an element type without a float reader and writer.
void GaussianBlur(ZoImage& image, float radius) { GaussianBlur(image, radius, GaussianBlurStages{}); }

namespace {

// The stages alone, for a blur that leaves the image as it is.
void RunStagesAlone(const ZoImage& image, const GaussianBlurStages& stages) {
  if (stages.make_row) {
    ForEachRange(image.height, image.width * static_cast<int64_t>(image.channels),
                 [&](int begin, int end, int) {
                   for (int y = begin; y < end; ++y) stages.make_row(y);
                 },
                 HasSeparateRows(image));
  }
  if (stages.use_columns && image.width > 0) stages.use_columns(0, image.width);
}

bool LeavesImageAsItIs(const ZoImage& image, float radius, const LineIo& io) {
  return !(radius > 0.0f) || !(radius <= kMaxRadius) || !io.Usable() || image.width < 0 ||
         image.height < 0 || image.channels < 0;
}

}  // namespace

void GaussianBlur(ZoImage& image, float radius, const GaussianBlurStages& stages) {
  const LineIo io(image);
  if (LeavesImageAsItIs(image, radius, io)) {
    RunStagesAlone(image, stages);
    return;
  }

  const int r = static_cast<int>(radius);
  ScratchLine kernel_line(ScratchCount(2 * static_cast<int64_t>(r) + 1));
  BuildKernel(radius, r, kernel_line.data());
  const KernelView kernel{kernel_line.data(), r, RoundingOffsetFor(image.type),
                          ChosenTapAccumulator(), nullptr};
  // Rows are width positions long, columns height: each pass has its own edges.
  const bool edge_lanes = GaussianEdges::Handles(r);
  std::optional<GaussianEdges> row_edges, column_edges;
  KernelView row_kernel = kernel, column_kernel = kernel;
  if (edge_lanes) {
    row_kernel.edges = &row_edges.emplace(kernel.weights, r, image.width);
    column_kernel.edges = &column_edges.emplace(kernel.weights, r, image.height);
  }

  const int64_t channels = image.channels;
  const float total = static_cast<float>(static_cast<int64_t>(image.height) + image.width);
  const int64_t taps = 2 * static_cast<int64_t>(r) + 1;
  const bool may_split = HasSeparateRows(image);
  ForEachRangeReportingProgressWithScratch(
      image.height, image.width * channels * taps, ScratchCount(image.width * channels),
      [&](int y) { ReportProgress(static_cast<float>(static_cast<int64_t>(y) + 1) / total); },
      [&](int begin, int end, float* row_buffer) {
        for (int y = begin; y < end; ++y) {
          if (stages.make_row) stages.make_row(y);
          SmoothLine(io, RowOf(image, y), row_buffer, row_kernel);
        }
      },
      may_split);
  // Each column's report comes before the block that holds it is smoothed.
  const int block = static_cast<int>(std::min<int64_t>(kColumnBlock, std::max(image.width, 1)));
  const int blocks = (image.width + block - 1) / block;
  const auto block_columns = [&](int b) { return std::min(block, image.width - b * block); };
  ForEachRangeReportingProgressWithScratch(
      blocks, image.height * channels * block * taps, ScratchCount(image.height * channels * block),
      [&](int b) {
        for (int i = 0; i < block_columns(b); ++i) {
          const int64_t column = static_cast<int64_t>(b) * block + i;
          ReportProgress(static_cast<float>(image.height + column + 1) / total);
        }
      },
      [&](int begin, int end, float* column_buffer) {
        for (int b = begin; b < end; ++b) {
          SmoothLine(io, ColumnsOf(image, b * block, block_columns(b)), column_buffer,
                     column_kernel);
          if (stages.use_columns) stages.use_columns(b * block, block_columns(b));
        }
      },
      may_split);
}
