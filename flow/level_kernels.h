// Per-pixel steps of one pyramid level of the flow estimation, written as direct
// float loops over rows. Every image is ZoFloat, every image of one call has the
// same size, and the channel counts are those of the estimator's level images.
#pragma once

#include <cstdint>

#include "image/bilinear_edge.h"
#include "image/zo_image.h"

// Rows of a ZoFloat image addressed by logical row, whatever the memory order.
struct FloatRows {
  explicit FloatRows(const ZoImage& image)
      : origin(image.data == nullptr || image.height <= 0 ? image.data : image.PixelAddress(0, 0)),
        row_step(image.row_step),
        width(image.width),
        height(image.height) {}
  float* Row(int y) const {
    return reinterpret_cast<float*>(origin + static_cast<ptrdiff_t>(y) * row_step);
  }
  uint8_t* origin;
  ptrdiff_t row_step;
  int width;
  int height;
};

// The bound above which a squared vertical gradient is reported as suspicious.
constexpr float kGradientSquareBound = 65025.0f;

// Prewitt gradients divided by 6 of the one-channel `image`, neighbours clamped
// to the border: gx = (right column sum - left column sum) * (1/6 as a double),
// gy = (lower row sum - upper row sum) * (1/6), each sum added left to right in
// float, the product formed in double and stored as a float.
void ComputeGradients(const ZoImage& image, ZoImage& grad_x, ZoImage& grad_y);

// tensor = (gx*gx, gx*gy, gy*gy) per pixel; writes "what? \n" to stderr for every
// pixel whose gy*gy exceeds kGradientSquareBound (the value is stored anyway).
void ComputeTensor(const ZoImage& grad_x, const ZoImage& grad_y, ZoImage& tensor);

// mismatch = (dt*gx, dt*gy) with dt = previous(x - u', y - v') - current(x, y),
// the previous level sampled bilinearly, when the position lies inside the image
// (bounds included); (0, 0) otherwise. `flow` holds (u', v').
void ComputeMismatch(const ZoImage& previous, const ZoImage& current, const ZoImage& grad_x,
                     const ZoImage& grad_y, const ZoImage& flow, ZoImage& mismatch);

// The same steps one row or one block of columns at a time, for joining them to
// the passes of a Gaussian blur (image/gaussian_blur.h): each gives the bytes of
// the whole-image step there.

// Row y of ComputeGradients and then of ComputeTensor; returns the number of
// its pixels that ComputeTensor reports, without writing the messages.
int64_t ComputeGradientsAndTensorRow(const ZoImage& image, ZoImage& grad_x, ZoImage& grad_y,
                                     ZoImage& tensor, int y);

// Writes ComputeTensor's message `count` times.
void ReportSuspiciousGradients(int64_t count);

// Row y of ComputeMismatch.
void ComputeMismatchRow(const ZoImage& previous, const ZoImage& current, const ZoImage& grad_x,
                        const ZoImage& grad_y, const ZoImage& flow, ZoImage& mismatch, int y);

// ZoFlowEstimator::SolveFlowUpdate at columns [x, x + count) of every row.
void SolveFlowColumns(ZoImage& flow, const ZoImage& tensor, const ZoImage& mismatch, int x,
                      int count);

// The bilinear blend of a one-channel float image's four pixels that a column
// tap and a row tap name.
inline float BlendTaps(const FloatRows& rows, const BilinearTap& column, const BilinearTap& row) {
  const float fx = column.weight;
  const float fy = row.weight;
  const float* row0 = rows.Row(row.first);
  const float* row1 = rows.Row(row.first + row.step);
  const float tl = row0[column.first];
  const float tr = row0[column.first + column.step];
  const float bl = row1[column.first];
  const float br = row1[column.first + column.step];
  const float top = tl + fx * (tr - tl);
  const float bottom = bl + fx * (br - bl);
  return top + fy * (bottom - top);
}

// Bilinear sample of a one-channel float image at (x, y), exactly as
// ZoImage::SampleBilinear computes it, for 0 <= x <= width-1, 0 <= y <= height-1
// (the edge rule of image/bilinear_edge.h).
inline float SampleFloatBilinear(const FloatRows& rows, float x, float y) {
  return BlendTaps(rows, BilinearAxis(rows.width - 1).TapAt(x),
                   BilinearAxis(rows.height - 1).TapAt(y));
}

// Negates both components of every pixel of a two-channel float image.
void NegateFlow(ZoImage& flow);
