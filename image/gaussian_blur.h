#pragma once

#include <functional>

#include "image/zo_image.h"

// Smooths `image` in place with a separable Gaussian of the given radius (sigma =
// radius / 3, base-2 kernel), rows first, then columns; edge taps renormalised.
// May throw ZoErrNoMemory.
void GaussianBlur(ZoImage& image, float radius);

// Per-pixel work joined to the two passes of a blur, so that a stage before the
// blur and one after it take no split of the frame of their own. Both run on
// the thread that smooths the line, whatever the blur does with the image.
struct GaussianBlurStages {
  // Writes row y of the image; called just before the row pass reads that row.
  std::function<void(int y)> make_row;
  // Called once columns [x, x + count) are smoothed over the whole height; the
  // columns of one call are no other call's.
  std::function<void(int x, int count)> use_columns;
};

// GaussianBlur(image, radius) with `stages` joined to it: the image's bytes are
// those of make_row over every row, then the blur, then use_columns over every
// column. A blur that leaves the image as it is still runs both stages.
void GaussianBlur(ZoImage& image, float radius, const GaussianBlurStages& stages);
