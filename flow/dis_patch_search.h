// The sparse step of dense inverse search: a grid of square patches over one
// pyramid level of the current image, each patch's displacement into the other
// image found by inverse-compositional Lucas-Kanade (translation only) on
// mean-normalised intensities.
#pragma once

#include <vector>

#include "flow/level_kernels.h"
#include "image/zo_image.h"

// Larger patches are cut to this size: the sums keep one lane per column.
constexpr int kMaxPatchSize = 32;

// Patches `size` pixels square (at most kMaxPatchSize), their corners `stride` apart, the last column and
// row of patches moved in to end on the image's last pixel, so that every pixel
// lies in at least one patch.
struct PatchGrid {
  // The grid for a level of width x height (both >= 1); the patch is cut down to
  // the level's smaller side when that is below `size`.
  static PatchGrid For(int width, int height, int size, int stride);
  int ColumnStart(int column) const;
  int RowStart(int row) const;
  int Count() const { return columns * rows; }

  int width;
  int height;
  int size;
  int stride;
  int columns;
  int rows;
};

// What the search needs of a patch of the current image, made once per level
// and shared by both flows of a frame: the mean of its gradients and the inverse
// of its Hessian built from the mean-free gradients.
struct PatchTemplate {
  float mean_gx;
  float mean_gy;
  float inverse_xx;
  float inverse_xy;
  float inverse_yy;
  bool usable;  // false on a patch with too little texture to solve
};

// The images a patch is measured on: the current level, its gradients, and the
// other image the patch is shifted into.
struct PatchImages {
  FloatRows current;
  FloatRows grad_x;
  FloatRows grad_y;
  FloatRows other;
};

// A shift (u, v) as whole pixels and the fraction every pixel of the patch
// shares: the patch pixel (x, y) reads the other image between columns x + x
// and x + x + 1 and rows y + y and y + y + 1, each clamped to the image, blended
// by the fractions. Far-off and NaN shifts read the border.
struct PatchShift {
  int x;
  int y;
  float fraction_x;
  float fraction_y;
};

PatchShift ShiftOf(const FloatRows& other, float u, float v);

// The other image at pixel (x, y) shifted, by that rule.
float SampleShifted(const FloatRows& other, const PatchShift& shift, int x, int y);

// SampleShifted at pixels x0 .. x0 + count - 1 of row y into `samples`: the same
// floats, the rows read without clamping where every neighbour lies inside.
void SampleShiftedRun(const FloatRows& other, const PatchShift& shift, int x0, int y, int count,
                      float* samples);

// Sums over a patch of e = other(p + shift) - current(p): the mean-free
// gradient times e, and the mean-free squared error. Each sum is kept per patch
// column, down the rows, and the columns' sums added left to right.
struct PatchMismatch {
  float along_x;
  float along_y;
  float squared_error;
};

// The sums with every neighbour clamped to the image: the plain statement.
PatchMismatch MeasurePatchPlain(const PatchImages& images, const PatchTemplate& patch, int x0,
                                int y0, int size, float u, float v);
// The same bytes; a patch whose shifted neighbours all lie inside the image
// reads its rows without clamping.
PatchMismatch MeasurePatch(const PatchImages& images, const PatchTemplate& patch, int x0, int y0,
                           int size, float u, float v);

std::vector<PatchTemplate> MakePatchTemplates(const PatchGrid& grid, const ZoImage& grad_x,
                                              const ZoImage& grad_y);

// For every patch, starting from `start_flow` (two channels, at the level's size)
// at the patch's centre: `iterations` Gauss-Newton steps of
// other(x + u) ~ current(x) over the patch, keeping the flow met with the least
// mean-free squared error. A patch whose flow ends farther than a patch size
// from its start keeps its start. Writes (u, v) per patch, row by
// row of the grid, into `patch_flows`.
void SearchPatches(const PatchGrid& grid, const std::vector<PatchTemplate>& templates,
                   const ZoImage& current, const ZoImage& grad_x, const ZoImage& grad_y,
                   const ZoImage& other, const ZoImage& start_flow, int iterations,
                   std::vector<float>& patch_flows);
