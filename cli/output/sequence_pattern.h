// Numbered image sequences on disk, named by a printf pattern such as
// "shot/%04d.png" (hostkit/sequence_names.h): finding the lowest frame number
// present, the run of frames from it and the files after a gap, and naming a
// file beside a sequence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hostkit/sequence_names.h"

// The lowest frame number of an existing regular file matching the pattern in
// its directory; empty when there is none or the directory cannot be read.
std::optional<int64_t> LowestFrameNumber(const SequencePattern& pattern);

// How many frames exist one after the other from `first` (at most `limit`).
int64_t CountConsecutiveFrames(const SequencePattern& pattern, int64_t first, int64_t limit);

// The lowest and highest numbers of existing regular files matching the pattern.
struct FrameNumberSpan {
  int64_t first = 0;
  int64_t last = 0;
};

// The span of the files numbered above `number` (one listing of the folder);
// empty when there is none or the directory cannot be read.
std::optional<FrameNumberSpan> FramesAfter(const SequencePattern& pattern, int64_t number);

// A path beside the sequence for a single file made from it: the pattern with its
// number (and the separator before it) removed, the extension replaced by
// `ending`. "out/shot_%04d.png", "-x.png" -> "out/shot-x.png".
std::string SequenceSidecarPath(const SequencePattern& pattern, const std::string& ending);
