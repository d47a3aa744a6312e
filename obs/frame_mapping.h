// An obs_source_frame described as FramePlanes (obs/frame_planes.h).
#pragma once

#include <obs.h>

#include "obs/frame_planes.h"

// False for a format the filter does not convert (10-bit, with alpha planes,
// grey): such frames pass through untouched.
bool DescribeFrame(const obs_source_frame& frame, FramePlanes* planes);

// The format's name for OBS's log.
const char* FormatName(video_format format);
