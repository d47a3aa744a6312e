// Plain per-element versions of the whole-image operations of ZoImage. They are
// the general path for type pairs and layouts without a fast path, and the
// reference that the fast paths are tested against.
#pragma once

#include "image/zo_image.h"

// A copy rectangle after clipping to both images: every pixel it names lies
// inside both. Empty when width or height is 0.
struct CopyRegion {
  int destination_x;
  int destination_y;
  int source_x;
  int source_y;
  int width;
  int height;
  int channels;  // the source's channels, or fewer when the destination has fewer
};

// Clips a requested rectangle to both images (a caller's rectangle that does not
// fit is cut down rather than read or written outside either image).
CopyRegion ClipCopyRegion(const ZoImage& destination, int destination_x, int destination_y,
                          const ZoImage& source, int source_x, int source_y, int width,
                          int height);

// Converts every element of the region with `converter`, one call per element.
void PlainCopyRegion(ZoImage& destination, const ZoImage& source, const CopyRegion& region,
                     ElementConverter converter);

// Subtract through the readers and writers, one element at a time, over the
// width, height and channels both images have.
void PlainSubtract(ZoImage& image, const ZoImage& other);

// Fill with one memcpy per pixel.
void PlainFill(ZoImage& image, const void* pixel_value);

// SampleBilinear reading every element through the record's reader.
void PlainSampleBilinear(const ZoImage& image, float x, float y, float* out);
