// The MLT filter `tavrin_motion_blur_file`, for editors that cannot apply a link
// (Kdenlive 22.12): it blurs each frame it is given against the frame's
// neighbours read straight from the clip's file, by a producer of its own, so
// every frame is blurred as tavrin-blur blurs it in the whole clip however the
// editor reaches it. Effects before it on the clip are in the frame itself,
// not in its neighbours.
#pragma once

#include <framework/mlt.h>

// The filter's name in MLT.
// Not the link's own name: Shotcut, given a link and a filter of one name, takes
// the filter.
constexpr const char* kMotionBlurFilterName = "tavrin_motion_blur_file";

// A new filter with its properties at their defaults; null when MLT cannot make one.
mlt_filter MakeMotionBlurFileFilter(mlt_profile profile);
