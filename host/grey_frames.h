// Turning a motion frame into the small grey image the flow is measured on.
#pragma once

#include <memory>

#include "image/zo_image.h"

struct GreyReduction {
  int full_width;  // the output frame's size
  int full_height;
  bool high_quality;  // reduce by 2; otherwise by 4
  bool older_host;    // grey of the pixel as delivered; otherwise of its premultiplied colour

  bool operator==(const GreyReduction& other) const {
    return full_width == other.full_width && full_height == other.full_height &&
           high_quality == other.high_quality && older_host == other.older_host;
  }
  bool operator!=(const GreyReduction& other) const { return !(*this == other); }
};

// The full-size (and, for a reduction by 4, half-size) grey images one render
// works through; freed with the object.
struct GreyWorkImages {
  explicit GreyWorkImages(const GreyReduction& reduction);
  std::unique_ptr<ZoImage> full_grey;
  std::unique_ptr<ZoImage> half_grey;
};

// Luminance of every pixel of `frame` at full size, then reduced into `reduced`.
// A frame smaller than the output counts as transparent (grey 0) outside its
// bounds; a larger one contributes its top-left part.
void MakeReducedGrey(const ZoImage& frame, const GreyReduction& reduction, GreyWorkImages& work,
                     ZoImage& reduced);
