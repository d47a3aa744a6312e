// Motion vectors from an OpenEXR file, through FFmpeg's EXR decoder: the first
// two channels it gives of a layer (its red and green, "R" and "G"; a layer
// "vector" names them "vector.R" and "vector.G") as u and v.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/media/flow_files.h"

// The layer to read from the channel names of --motion-channels ("R,G" or
// "LAYER.R,LAYER.G"); false, with `error` saying why, for names FFmpeg's EXR
// decoder cannot deliver as a pair.
bool ParseMotionChannels(const std::string& names, std::string* layer, std::string* error);

// Decodes the EXR `bytes` into `field` (the file's size, its first channel u
// and its second v); false, with `error` saying why, for a file FFmpeg cannot
// decode or one that gives no float colour channels.
bool DecodeExrMotion(const std::vector<uint8_t>& bytes, const std::string& layer, FlowField& field,
                     std::string* error);
