// The input test of the flow motion blur.
#pragma once

#include "image/zo_image.h"

// True when the three images can be blurred without reading or writing outside
// any of them: `source` and `output` non-empty 4-channel 8-bit images of one size,
// `flow` a non-empty 2-channel float image, rows no shorter than their pixels,
// and `output` sharing no memory with `source` or `flow`.
bool IsValidMotionBlurInput(const ZoImage& output, const ZoImage& source, const ZoImage& flow);

// The same for the deep blur (blur/midpoint_blur_deep.h): `source` and `output`
// 4-channel ZoFloat images.
bool IsValidDeepMotionBlurInput(const ZoImage& output, const ZoImage& source, const ZoImage& flow);
