// A source frame's image as host pixels, taken in the format the clip decodes
// to: 8-bit YUV 4:2:0 or 4:2:2 (most video) converted by the link itself
// (mlt/yuv_image.h), RGBA as it comes, anything else converted to RGBA by MLT.
#pragma once

#include <framework/mlt.h>

#include <optional>

#include "mlt/host_image.h"

// The image of `frame` asked for at `width` x `height`, in host pixels; nothing
// when the frame gives none or fewer bytes than its format and size need.
// MLT may give another size: the image has the size MLT gave. Throws
// std::bad_alloc and std::runtime_error (a conversion swscale cannot make).
std::optional<HostImage> SourceHostImage(mlt_frame frame, int width, int height);

// Decodes the image of `frame` into the frame, in the format SourceHostImage
// takes it, so that SourceHostImage finds it there.
void DecodeSourceImage(mlt_frame frame, int width, int height);
