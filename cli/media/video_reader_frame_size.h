// The frame sizes a VideoReader takes and how its messages show one: checked of
// the first frame when the input opens and of every frame decoded after it.
#pragma once

#include <string>

#include "cli/media/video_reader.h"

inline bool IsUsableSize(int width, int height) {
  return width >= 1 && height >= 1 && width <= kMaxFrameSide && height <= kMaxFrameSide;
}

inline std::string SizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}
