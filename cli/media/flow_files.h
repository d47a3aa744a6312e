// Flow fields on disk: Middlebury .flo files and colour-coded previews.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A dense flow field: per pixel (u, v), rows top to bottom, in pixels of the
// field's own grid. The vector at a pixel of the current frame points to where
// its content lay in the previous frame.
struct FlowField {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> uv;  // 2 x width x height values: u, v, u, v, ...

  // Makes the field w x h and all zero, keeping the memory it already has.
  void Reset(int32_t w, int32_t h) {
    width = w;
    height = h;
    uv.assign(2u * static_cast<size_t>(w) * static_cast<size_t>(h), 0.0f);
  }
};

// The bytes of a Middlebury .flo file: "PIEH", 32-bit width and height, then
// float u, v per pixel, all little-endian.
void EncodeFlo(const FlowField& field, std::vector<uint8_t>& bytes);
// Parses .flo bytes; false for anything that is not a complete, consistent file.
bool DecodeFlo(const std::vector<uint8_t>& bytes, FlowField& field);

// The flow colour wheel of the Middlebury benchmark: hue for the direction,
// saturation for the length relative to the field's longest vector (at least
// one pixel, so a still field stays pale). Vectors that are not finite are black.
// RGB bytes, 3 a pixel, rows top to bottom.
void FlowPreviewRgb(const FlowField& field, std::vector<uint8_t>& rgb);

// The colour of one normalised vector (length 1 is full saturation), 3 bytes.
void FlowColour(float u, float v, uint8_t rgb[3]);
