#pragma once

#include "image/zo_image.h"

// Smooths `image` in place with a separable Gaussian of the given radius (sigma =
// radius / 3, base-2 kernel), rows first, then columns; edge taps renormalised.
// May throw ZoErrNoMemory.
void GaussianBlur(ZoImage& image, float radius);
