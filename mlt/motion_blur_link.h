// The MLT link `tavrin_motion_blur`: under a chain, it asks the service before
// it for each frame's neighbours in the clip and blurs the frame along its
// motion through the core's session.
#pragma once

#include <framework/mlt.h>

// The link's name in MLT.
constexpr const char* kMotionBlurLinkName = "tavrin_motion_blur";

// A new link with its properties at their defaults; null when MLT cannot make one.
mlt_link MakeMotionBlurLink(mlt_profile profile);
