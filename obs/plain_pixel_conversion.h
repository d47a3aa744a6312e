// The conversions at the filter's edge (obs/pixel_conversion.h) done the plain
// way, pixel by pixel on the calling thread: the reference the split,
// vectorised path must equal byte for byte.
#pragma once

#include "image/zo_image.h"
#include "obs/frame_planes.h"

void PlainPlanesToHost(const FramePlanes& planes, ZoImage& host);
void PlainHostToPlanes(const ZoImage& blurred, const ZoImage& own, FramePlanes& planes);
