// What a frei0r host writes for a clip that the filter sees frame after frame.
#pragma once

#include <vector>

#include "hostkit/host_frame.h"

// The first frame of `clip` as it is (the filter has no previous frame for it),
// then the frames tavrin-blur `rendered` from the same clip.
inline std::vector<HostFrame> FilteredFromTheSecond(const std::vector<HostFrame>& clip,
                                                    const std::vector<HostFrame>& rendered) {
  std::vector<HostFrame> filtered = rendered;
  if (!clip.empty() && !filtered.empty()) filtered[0] = clip[0];
  return filtered;
}
