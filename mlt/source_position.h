// Under an MLT chain the clip runs at its own frame rate and the link at the
// chain's: the source frame that a chain position shows.
#pragma once

#include <cstdint>

// The source frame shown at chain frame `position`: the one whose time span
// holds the position's time (the last one that starts at or before it). Rates
// that are equal, or not both positive and finite, map a position to itself.
int64_t SourcePositionOf(int64_t position, double chain_fps, double source_fps);

// The number of source frames in a clip `chain_length` chain frames long: the
// frames that start before its end.
int64_t SourceLengthOf(int64_t chain_length, double chain_fps, double source_fps);
