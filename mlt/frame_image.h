// A blurred image handed to an MLT frame as its own image.
#pragma once

#include <framework/mlt.h>

#include "mlt/host_image.h"

// Gives `frame` the image `blurred` as 8-bit RGBA (MLT's pool owns the bytes)
// and reports it through get_image's `image`, `format`, `width` and `height`;
// 1 when MLT has no memory for it.
int SetRgbaImage(mlt_frame frame, const HostImage& blurred, uint8_t** image,
                 mlt_image_format* format, int* width, int* height);
