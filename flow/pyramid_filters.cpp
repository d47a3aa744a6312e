// The five-tap pyramid low-pass filter and the reduction by two built on it.
//
// Each output is the double-precision sum of the in-range taps times the line
// values, divided by the double sum of those taps' weights, stored as a float.
// Float images are read and written directly; other types go through ReadPixel
// and WritePixel, which convert with the type's reader and writer.
#include "flow/pyramid_filters.h"

#include <algorithm>
#include <cstdio>

#include "image/scratch_pool.h"

namespace {

constexpr float kTaps[5] = {0.05f, 0.25f, 0.4f, 0.25f, 0.05f};

// The weight sum of the full kernel, in the order the taps are visited.
double FullWeightSum() {
  double sum = 0.0;
  for (float tap : kTaps) sum += tap;
  return sum;
}

// One output with taps cut off at the line ends (used near the borders).
float SmoothedEdgeValue(const float* line, int length, int x) {
  double sum = 0.0;
  double weight_sum = 0.0;
  for (int t = 0; t < 5; ++t) {
    const int j = x - 2 + t;
    if (j < 0 || j >= length) continue;
    sum += static_cast<double>(kTaps[t]) * line[j];
    weight_sum += kTaps[t];
  }
  return static_cast<float>(sum / weight_sum);
}

// Smooths line[0 .. length) into out[0 .. length); `line` and `out` differ.
void SmoothLine(const float* line, int length, float* out) {
  const int interior_end = length - 2;
  for (int x = 0; x < std::min(2, length); ++x) out[x] = SmoothedEdgeValue(line, length, x);
  const double full = FullWeightSum();
  const double k0 = kTaps[0], k1 = kTaps[1], k2 = kTaps[2], k3 = kTaps[3], k4 = kTaps[4];
  for (int x = 2; x < interior_end; ++x) {
    double sum = 0.0;
    sum += k0 * line[x - 2];
    sum += k1 * line[x - 1];
    sum += k2 * line[x];
    sum += k3 * line[x + 1];
    sum += k4 * line[x + 2];
    out[x] = static_cast<float>(sum / full);
  }
  for (int x = std::max(2, interior_end); x < length; ++x) {
    out[x] = SmoothedEdgeValue(line, length, x);
  }
}

// Reads pixel (x, y) of a one-channel image as a float.
float ReadValue(const ZoImage& image, int x, int y) {
  if (image.type == ZoFloat) return *reinterpret_cast<const float*>(image.PixelAddress(x, y));
  float value;
  image.ReadPixel(x, y, &value);
  return value;
}

void WriteValue(ZoImage& image, int x, int y, float value) {
  if (image.type == ZoFloat) {
    *reinterpret_cast<float*>(image.PixelAddress(x, y)) = value;
  } else {
    image.WritePixel(x, y, &value);
  }
}

// The line buffer holds the line's values followed by the smoothed results.
void SmoothRows(ZoImage& image) {
  ScratchLine buffer(2 * std::max(image.width, 1));
  float* line = buffer.data();
  float* out = line + image.width;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) line[x] = ReadValue(image, x, y);
    SmoothLine(line, image.width, out);
    for (int x = 0; x < image.width; ++x) WriteValue(image, x, y, out[x]);
  }
}

void SmoothColumns(ZoImage& image) {
  ScratchLine buffer(2 * std::max(image.height, 1));
  float* line = buffer.data();
  float* out = line + image.height;
  for (int x = 0; x < image.width; ++x) {
    for (int y = 0; y < image.height; ++y) line[y] = ReadValue(image, x, y);
    SmoothLine(line, image.height, out);
    for (int y = 0; y < image.height; ++y) WriteValue(image, x, y, out[y]);
  }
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
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      WriteValue(destination, x, y, ReadValue(source, 2 * x + 1, 2 * y + 1));
    }
  }
}
