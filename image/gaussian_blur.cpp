// Separable Gaussian blur with a base-2 kernel, in place, rows then columns.
//
// Every line (row or column) is read into a float buffer, then each output
// position is computed from the buffer in three segments: the start segment and
// the end segment, whose cut-off kernels are renormalised over the taps inside the
// line, and the interior, which uses the whole (already normalised) kernel. A
// position covered by both edge segments keeps the end segment's value.
//
// The interior is accumulated tap by tap over a block of outputs, so the inner
// loop is a contiguous multiply-add that the compiler vectorises; each output still
// sums its taps from j = p - r upward, one float rounding per step.
#include "image/gaussian_blur.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "image/progress.h"
#include "image/scratch_pool.h"

namespace {

// Radii above this are not blurred: their kernel alone would need more than
// 2^21 floats, and 2r + 1 must stay far from the int range.
constexpr float kMaxRadius = 1048576.0f;

// Outputs accumulated together in the interior; the block lives on the stack.
constexpr int kInteriorBlock = 512;

int ScratchCount(int64_t floats) {
  if (floats > INT_MAX) throw ZoErrNoMemory;
  return static_cast<int>(std::max<int64_t>(floats, 1));
}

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

// Where one line of the image lives: `length` pixels of `channels` elements,
// pixel p starting at base + p * step bytes.
struct LineView {
  uint8_t* base;
  ptrdiff_t step;
  int length;
};

class LineIo {
 public:
  explicit LineIo(const ZoImage& image)
      : channels_(image.channels),
        elem_size_(image.elem_size),
        is_float_(image.type == ZoFloat),
        reader_(image.read_elem),
        writer_(LookupConverter(image.type, ZoFloat)) {}

  bool Usable() const { return is_float_ || (reader_ != nullptr && writer_ != nullptr); }

  void Read(const LineView& line, float* buffer) const {
    const size_t pixel_bytes = sizeof(float) * static_cast<size_t>(channels_);
    for (int p = 0; p < line.length; ++p) {
      const uint8_t* pixel = line.base + p * line.step;
      float* out = buffer + static_cast<ptrdiff_t>(p) * channels_;
      if (is_float_) {
        std::memcpy(out, pixel, pixel_bytes);
      } else {
        for (int c = 0; c < channels_; ++c) reader_(out + c, pixel + c * elem_size_);
      }
    }
  }

  // Writes values[0 .. count) to the flat element indices first .. first+count of
  // the line (flat index q = p * channels + c).
  void Write(const LineView& line, int64_t first, int count, const float* values) const {
    int64_t p = first / channels_;
    int c = static_cast<int>(first % channels_);
    const bool contiguous = is_float_ && line.step == static_cast<ptrdiff_t>(sizeof(float)) * channels_;
    if (contiguous) {
      std::memcpy(line.base + first * static_cast<int64_t>(sizeof(float)), values,
                  sizeof(float) * static_cast<size_t>(count));
      return;
    }
    for (int i = 0; i < count; ++i) {
      uint8_t* element = line.base + p * line.step + static_cast<ptrdiff_t>(c) * elem_size_;
      if (is_float_) {
        std::memcpy(element, values + i, sizeof(float));
      } else {
        writer_(element, values + i);
      }
      if (++c == channels_) {
        c = 0;
        ++p;
      }
    }
  }

  int channels() const { return channels_; }

 private:
  int channels_;
  int elem_size_;
  bool is_float_;
  ElementConverter reader_;
  ElementConverter writer_;
};

struct KernelView {
  const float* weights;
  int r;
  float offset;
};

// One cut-off output position: taps j in [first, last], visited upward or
// downward, accumulated per channel in float and divided by the double sum of
// the used weights.
void SmoothEdgePosition(const LineIo& io, const LineView& line, const float* buffer,
                        const KernelView& kernel, int p, int first, int last, bool downward) {
  const int channels = io.channels();
  const int start = downward ? last : first;
  const int step = downward ? -1 : 1;
  const int taps = last - first + 1;
  double weight_sum = 0.0;
  for (int n = 0, j = start; n < taps; ++n, j += step) {
    weight_sum += kernel.weights[j - p + kernel.r];
  }
  for (int c = 0; c < channels; ++c) {
    float acc = 0.0f;
    for (int n = 0, j = start; n < taps; ++n, j += step) {
      acc = acc + kernel.weights[j - p + kernel.r] * buffer[static_cast<ptrdiff_t>(j) * channels + c];
    }
    const float value = static_cast<float>(acc / weight_sum) + kernel.offset;
    io.Write(line, static_cast<int64_t>(p) * channels + c, 1, &value);
  }
}

// Interior positions r .. L-r-1 with the full kernel. Blocks of flat element
// indices are accumulated tap by tap: acc[q] += k[t] * buffer[q + (t - r) * C].
void SmoothInterior(const LineIo& io, const LineView& line, const float* buffer,
                    const KernelView& kernel) {
  const int channels = io.channels();
  const int64_t begin = static_cast<int64_t>(kernel.r) * channels;
  const int64_t end = static_cast<int64_t>(line.length - kernel.r) * channels;
  const int taps = 2 * kernel.r + 1;
  float acc[kInteriorBlock];
  for (int64_t q0 = begin; q0 < end; q0 += kInteriorBlock) {
    const int count = static_cast<int>(std::min<int64_t>(kInteriorBlock, end - q0));
    for (int i = 0; i < count; ++i) acc[i] = 0.0f;
    for (int t = 0; t < taps; ++t) {
      const float w = kernel.weights[t];
      const float* source = buffer + q0 + static_cast<int64_t>(t - kernel.r) * channels;
      for (int i = 0; i < count; ++i) acc[i] = acc[i] + w * source[i];
    }
    for (int i = 0; i < count; ++i) acc[i] = acc[i] + kernel.offset;
    io.Write(line, q0, count, acc);
  }
}

void SmoothLine(const LineIo& io, const LineView& line, float* buffer, const KernelView& kernel) {
  io.Read(line, buffer);
  const int length = line.length;
  const int r = kernel.r;
  for (int p = 0; p < r && p < length; ++p) {
    SmoothEdgePosition(io, line, buffer, kernel, p, 0, std::min(p + r, length - 1), false);
  }
  if (length - r >= 0) {
    for (int p = length - r; p < length; ++p) {
      SmoothEdgePosition(io, line, buffer, kernel, p, std::max(p - r, 0), length - 1, true);
    }
  }
  if (length - r > r) SmoothInterior(io, line, buffer, kernel);
}

LineView RowOf(const ZoImage& image, int y) {
  return LineView{image.PixelAddress(0, y), image.pixel_stride, image.width};
}

LineView ColumnOf(const ZoImage& image, int x) {
  return LineView{image.PixelAddress(x, 0), image.row_step, image.height};
}

}  // namespace

// A radius that is NaN, not above 0 or above kMaxRadius leaves the image as it
// is, and so does an element type without a float reader and writer.
void GaussianBlur(ZoImage& image, float radius) {
  if (!(radius > 0.0f) || !(radius <= kMaxRadius)) return;
  const LineIo io(image);
  if (!io.Usable() || image.width < 0 || image.height < 0 || image.channels < 0) return;

  const int r = static_cast<int>(radius);
  ScratchLine kernel_line(ScratchCount(2 * static_cast<int64_t>(r) + 1));
  BuildKernel(radius, r, kernel_line.data());
  const KernelView kernel{kernel_line.data(), r, RoundingOffsetFor(image.type)};

  const int64_t channels = image.channels;
  const float total = static_cast<float>(static_cast<int64_t>(image.height) + image.width);
  {
    ScratchLine row_buffer(ScratchCount(image.width * channels));
    for (int y = 0; y < image.height; ++y) {
      ReportProgress(static_cast<float>(static_cast<int64_t>(y) + 1) / total);
      SmoothLine(io, RowOf(image, y), row_buffer.data(), kernel);
    }
  }
  ScratchLine column_buffer(ScratchCount(image.height * channels));
  for (int x = 0; x < image.width; ++x) {
    ReportProgress(static_cast<float>(static_cast<int64_t>(image.height) + x + 1) / total);
    SmoothLine(io, ColumnOf(image, x), column_buffer.data(), kernel);
  }
}
