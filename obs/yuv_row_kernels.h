// The vectorised inner loops of the conversions' fast path (obs/
// pixel_conversion.h): a row of pixels at a time, each compiled twice
// (portable, and for wide vector units, chosen at run time as
// image/wide_vectors.h says), each lane doing the IEEE operations of the
// plain rule (obs/conversion_rules.h) in its order, so the same bytes.
#pragma once

#include <cstdint>

#include "obs/conversion_rules.h"

// A YUV frame's matrix as YuvToRgb's tables apply it, for a loop that
// computes what the tables hold from each component's unit value.
struct UnitRule {
  float m[3][4];
  float unit[3][256];  // RangeUnit of each component and byte

  explicit UnitRule(const YuvMatrix& yuv);
};

// Pixels [0, count) given as one Y, U and V byte each into host pixels at
// `out`: the bytes YuvToRgb::Convert gives.
void YuvRowToHost(const uint8_t* y, const uint8_t* u, const uint8_t* v, int count,
                  const UnitRule& rule, uint8_t* out);

// RgbToYuv::Component k of host pixels [0, count) at `pixels` into
// components[k][0 .. count).
void HostRowComponents(const RgbToYuv& table, const uint8_t* pixels, int count,
                       float* const components[3]);

// RgbToYuv::Quantise(k, values[i]) of values [0, count) into bytes[0 .. count).
void QuantiseRow(const RgbToYuv& table, int k, const float* values, int count, uint8_t* bytes);

// The mean of each of `blocks` whole chroma blocks, `across` (1 or 2) pixels
// wide, of one component's values in one row (`bottom` null) or two: summed as
// BlockToYuv sums a block (from 0, row by row, left to right) and divided by
// the block's pixel count.
void BlockMeansRow(const float* top, const float* bottom, int across, int blocks, float* means);
