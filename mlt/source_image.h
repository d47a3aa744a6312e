// A source frame's image as the clip decodes it, and in host pixels: 8-bit YUV
// 4:2:0 or 4:2:2 (most video) converted by the link itself (mlt/yuv_image.h),
// RGBA as it comes, anything else converted to RGBA by MLT first.
#pragma once

#include <framework/mlt.h>

#include <optional>

#include "mlt/host_image.h"
#include "mlt/yuv_image.h"

// A frame's image as MLT gave it, borrowed from the frame.
struct DecodedImage {
  const uint8_t* bytes = nullptr;
  int byte_count = 0;
  mlt_image_format format = mlt_image_rgba;  // mlt_image_yuv420p, mlt_image_yuv422 or this
  int width = 0, height = 0;
  YuvMeaning meaning;  // for the YUV formats
};

// The image of `frame` asked for at `width` x `height` (MLT may give another
// size); nothing when the frame gives none or fewer bytes than its format and
// size need.
std::optional<DecodedImage> DecodedImageOf(mlt_frame frame, int width, int height);

// How a conversion runs: split over the core's threads, or on the calling
// thread alone (beside work on the core's threads, which it would otherwise
// hold up); the same bytes either way.
enum class Conversion { kSplit, kOnThisThread };

// The image in host pixels. Throws std::bad_alloc and std::runtime_error (a
// conversion swscale cannot make).
HostImage HostImageOf(const DecodedImage& decoded, Conversion conversion);

// Decodes the image of `frame` into the frame, in the format DecodedImageOf
// takes it, so that DecodedImageOf finds it there.
void DecodeSourceImage(mlt_frame frame, int width, int height);
