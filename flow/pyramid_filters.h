#pragma once

#include "image/zo_image.h"

// Five-tap low-pass filter (0.05, 0.25, 0.4, 0.25, 0.05) of a one-channel image,
// in place, taps outside the image dropped and the rest renormalised.
void PyramidSmooth(ZoImage& image);

// Smooths `source` in place, then destination(x, y) = source(2x + 1, 2y + 1).
// `destination` is (source width / 2) x (source height / 2).
void ReduceByTwo(ZoImage& source, ZoImage& destination);

// The destination ReduceByTwo writes, bit for bit, with `source` left as it is:
// only the smoothed values at odd columns and rows are worked out, the rows
// smoothed at odd columns only. For one-channel float images; any other goes
// through a smoothed copy. Throws ZoErrNoMemory.
void ReduceByTwoFrom(const ZoImage& source, ZoImage& destination);

// The band-passed level: level minus its PyramidSmooth'd copy, the copy kept in
// `smoothed`; the bytes of copying the level into `smoothed`, PyramidSmooth
// and ZoImage::Subtract, with two splits of the level where they take five.
void BandPass(ZoImage& level, ZoImage& smoothed);
