// MLT's 8-bit YUV images and the effect's host pixels, converted by the link
// itself: the clip's frames as they were decoded into host pixels, and the
// blurred pixels into the YUV the consumer asks for, so that MLT converts
// neither.
//
// YUV to host pixels is tavrin-blur's reader's conversion of a decoded frame:
// swscale with its exact flags (bicubic, chroma interpolated at full
// resolution, accurate rounding, bit-exact) and the frame's matrix and range,
// so the link's frames equal tavrin-blur's byte for byte. Host pixels to YUV
// use the matrix MLT itself would (the profile's, limited range), chroma taken
// from every pixel, bit-exact.
//
// The Convert forms split the rows over the core's worker threads, one scaler
// a thread, each row computed from the whole image as swscale's own slice
// threads compute it; the Plain forms convert the whole image with one scaler
// on the calling thread: the reference the split equals byte for byte. Host
// pixels to YUV 4:2:0 are not split: swscale's rows of part of that image
// differ from the whole image's.
#pragma once

#include <cstdint>

#include "mlt/host_image.h"

// The YUV layouts the link converts, as MLT lays them out.
enum class MltYuv {
  k420Planar,  // mlt_image_yuv420p: Y, then U and V at half the size both ways
  k422Packed,  // mlt_image_yuv422: Y0 U Y1 V
};

// How a YUV image's values read as colour.
struct YuvMeaning {
  int colorspace = 601;  // MLT's: 601, 709, 240 (SMPTE 240M) or 2020; others read as 601
  bool full_range = false;
};

// Whether the link converts images of this size in `layout`: even sizes (odd
// ones MLT and swscale lay out apart), within MLT's int byte counts.
bool ConvertsYuv(int width, int height);

// The bytes of an image of a size ConvertsYuv takes in `layout`.
int YuvByteCount(MltYuv layout, int width, int height);

// `image` (YuvByteCount bytes) as opaque host pixels. Throws std::bad_alloc,
// and std::runtime_error when swscale cannot make the conversion.
HostImage ConvertYuvToHost(MltYuv layout, const uint8_t* image, int width, int height,
                           const YuvMeaning& meaning);
HostImage PlainConvertYuvToHost(MltYuv layout, const uint8_t* image, int width, int height,
                                const YuvMeaning& meaning);

// `host` (of a size ConvertsYuv takes) into `image` (YuvByteCount bytes) in
// `layout` with `meaning`'s matrix and range. Throws as above.
void ConvertHostToYuv(const HostImage& host, MltYuv layout, const YuvMeaning& meaning,
                      uint8_t* image);
void PlainConvertHostToYuv(const HostImage& host, MltYuv layout, const YuvMeaning& meaning,
                           uint8_t* image);
