// Which runs carry their frames at depth: the deep route. A deep input (more
// than 8 bits a sample, or floats) rendered in a look that blurs deep frames,
// to an output kind that holds the depth, travels as deep frames from the
// reader to the writer (MediaFrame's companion); every other run is 8-bit, as
// its bytes have always been.
#pragma once

#include <string>

#include "cli/base/cli_options.h"
#include "cli/media/frame_source.h"

// The output kinds that hold more than 8 bits a sample: 16-bit PNG, TIFF and
// DPX and float OpenEXR sequences, FFV1 at 16 bits in .mkv and ProRes 4444 at
// 10 bits in .mov.
bool OutputKeepsDepth(const std::string& output);

// "16-bit .png, .tif or .dpx, .exr, .mkv or .mov", for messages.
std::string DeepOutputKinds();

// Whether a run of `options` on an input of `info` takes the deep route (never
// for a farm's 8-bit intermediate, --opaque-lossless).
bool TakesDeepRoute(const CliOptions& options, const StreamInfo& info);
