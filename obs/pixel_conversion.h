// OBS's frames to the effect's host pixels (alpha, red, green, blue, 8 bits,
// straight alpha) and back, at the filter's edge.
//
// RGB layouts convert without loss. YUV layouts are shown as RGB by the frame's
// own matrix (the one OBS draws it with) and the blurred RGB goes back through
// that matrix's inverse, its chroma averaged over each subsampled block. That
// way back loses what 8 bits and the subsampling lose: a pixel (a chroma block)
// whose host pixels the blur left unchanged keeps its own Y (its own U and V)
// bytes, so unmoving parts of the picture stay byte for byte as they came; a
// changed pixel's Y, U and V are within 1 of the exact inverse of its blurred
// RGB (4:4:4), and in a subsampled block U and V are those of the block's mean.
//
// Both split the frame's rows over the core's worker threads (image/
// parallel_split.h) and give, at any thread count and with or without wide
// vectors, the bytes of the plain reference (obs/plain_pixel_conversion.h).
#pragma once

#include "image/zo_image.h"
#include "obs/frame_planes.h"

// `planes` (which PlanesFit) into `host`, a width x height 4-channel 8-bit image.
void PlanesToHost(const FramePlanes& planes, ZoImage& host);

// The blurred host pixels `blurred` into `planes`, whose own host pixels (as
// PlanesToHost made them) are `own`; both of the frame's size. The rows of
// `planes` are written on several threads: its planes must not overlap.
void HostToPlanes(const ZoImage& blurred, const ZoImage& own, FramePlanes& planes);
