// The sparse step of dense inverse search: a grid of square patches over one
// pyramid level of the current image, each patch's displacement into the other
// image found by inverse-compositional Lucas-Kanade (translation only) on
// mean-normalised intensities.
#pragma once

#include <vector>

#include "image/zo_image.h"

// Patches `size` pixels square, their corners `stride` apart, the last column and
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
