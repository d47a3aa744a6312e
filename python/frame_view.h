// Where a numpy frame's samples lie, and of what kind they are: the one record
// the module's pixel conversions read and write through.
#pragma once

#include <cstddef>
#include <cstdint>

// The sample types a frame may have: 8-bit frames take the host's pixels as they
// are; 16-bit and float frames are deep (effect/deep_frame.h).
enum class SampleKind { kUInt8, kUInt16, kFloat32 };

inline bool IsDeep(SampleKind kind) { return kind != SampleKind::kUInt8; }

// Element (y, x, c) at data + y * row_step + x * pixel_step + c * channel_step
// bytes (steps may be negative; elements need not be aligned).
struct FrameView {
  uint8_t* data = nullptr;
  SampleKind kind = SampleKind::kUInt8;
  int width = 0;
  int height = 0;
  int channels = 0;  // 3 (RGB: opaque on the way in) or 4 (RGBA); 2 for a motion field
  ptrdiff_t row_step = 0;
  ptrdiff_t pixel_step = 0;
  ptrdiff_t channel_step = 0;

  // The address of element (y, x, c).
  uint8_t* Element(int y, int x, int c) const {
    return data + y * row_step + x * pixel_step + c * channel_step;
  }
};
