// The line that tells of a numbered sequence read only up to a missing file,
// while files numbered after it exist.
#pragma once

#include <string>

#include "cli/media/frame_source.h"

// "shot/0012.png is missing: shot/%04d.png is read as its 11 frames before it,
// and the later files shot/0014.png to shot/0040.png are left out". Empty when
// the input has no such gap.
std::string SequenceGapWarning(const std::string& input, const StreamInfo& info);
