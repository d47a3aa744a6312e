// The OBS filter "tavrin_motion_blur": an asynchronous video filter (media and
// camera sources, whose frames reach filters before they are drawn), its
// properties and its frames.
#pragma once

#include <obs-module.h>

// The filter's description for obs_register_source.
obs_source_info MotionBlurFilterInfo();
