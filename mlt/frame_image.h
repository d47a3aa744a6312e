// A blurred image handed to an MLT frame as its own image.
#pragma once

#include <framework/mlt.h>

#include "mlt/host_image.h"

// Gives `frame` the `size` bytes at `bytes` (from MLT's pool, which then owns
// them) as its image, `format` and `width` x `height`, and records those in the
// frame's properties, as MLT's own services do.
void HandImageToFrame(mlt_frame frame, uint8_t* bytes, int size, mlt_image_format format,
                      int width, int height);

// Gives `frame` the image `blurred` as 8-bit RGBA (MLT's pool owns the bytes)
// and reports it through get_image's `image`, `format`, `width` and `height`;
// 1 when MLT has no memory for it.
int SetRgbaImage(mlt_frame frame, const HostImage& blurred, uint8_t** image,
                 mlt_image_format* format, int* width, int* height);

// The same in the format asked for in `*format` where the link writes that
// format itself, so that MLT converts nothing after it: 8-bit RGB, RGBA, YUV
// 4:2:2 and 4:2:0 (the YUV in the matrix of the frame's profile, limited range,
// as MLT converts RGB; the frame's colorspace becomes the profile's, as MLT
// sets it). Anything else is RGBA, for MLT to convert. Throws std::bad_alloc
// and std::runtime_error (a conversion swscale cannot make).
int SetHostImage(mlt_frame frame, const HostImage& blurred, uint8_t** image,
                 mlt_image_format* format, int* width, int* height);
