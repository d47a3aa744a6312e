// PNG files as host frames (stb_image and stb_image_write). Paths are UTF-8.
#pragma once

#include <string>

#include "hostkit/host_frame.h"

// The largest width or height read.
constexpr int kMaxPngSide = 32768;

// Any PNG (grey, grey and alpha, palette, RGB, RGBA; 16-bit samples cut to 8
// bits) as a tightly packed frame of alpha, red, green, blue; opaque where the
// file has no alpha. Throws FramesError.
HostFrame ReadPngFrame(const std::string& path);

// The frame as an 8-bit RGBA PNG, written as ReplaceFile writes (never through
// a link; an existing file kept until the new one is complete). Throws
// FramesError.
void WritePngFrame(const std::string& path, const HostFrame& frame);
