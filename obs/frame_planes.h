// An OBS video frame as the filter sees it, described without OBS's types: its
// layout, size, planes and (for YUV) the matrix OBS itself shows it with. The
// module's entry fills it from an obs_source_frame; the conversions and their
// tests need nothing of libobs.
#pragma once

#include <cstddef>
#include <cstdint>

enum class FrameLayout {
  kI420,  // planes Y, U, V; chroma halved both ways
  kNV12,  // planes Y and interleaved UV; chroma halved both ways
  kI422,  // planes Y, U, V; chroma halved across
  kI444,  // planes Y, U, V at full size
  kYUY2,  // one plane: Y0 U Y1 V
  kUYVY,  // one plane: U Y0 V Y1
  kYVYU,  // one plane: Y0 V Y1 U
  kRGBA,
  kBGRA,
  kBGRX,  // BGRA whose fourth byte is not alpha
  kBGR3,  // 3 bytes a pixel: blue, green, red
};

// The YUV to RGB rule of a frame, as OBS's shaders apply it: each of y, u, v
// (byte / 255) clamped to [range_min, range_max], then
// red = m[0] y + m[1] u + m[2] v + m[3], green from m[4..7], blue from m[8..11],
// each clamped to [0, 1].
struct YuvMatrix {
  float m[16] = {};
  float range_min[3] = {};
  float range_max[3] = {};
};

struct FramePlanes {
  FrameLayout layout = FrameLayout::kBGRA;
  int width = 0;
  int height = 0;
  uint8_t* data[4] = {};
  uint32_t linesize[4] = {};
  YuvMatrix yuv;  // for the YUV layouts
};

bool IsYuv(FrameLayout layout);

// Whether the layout has no alpha: its host pixels are all of alpha 255.
bool IsOpaque(FrameLayout layout);

// The bytes a frame's layout uses: `count` planes, plane p `rows[p]` rows of
// `row_bytes[p]` bytes (an odd size rounds the chroma up). No planes for a
// layout it does not know.
struct PlaneShape {
  int count = 0;
  std::size_t row_bytes[3] = {};
  int rows[3] = {};
};

PlaneShape ShapeOf(const FramePlanes& planes);

// Whether every plane the layout uses is there and its rows hold the frame's
// width (an odd size rounds the chroma up), and the size is one the core takes
// (each side 1 .. 2^15). A frame that does not fit is passed through untouched.
bool PlanesFit(const FramePlanes& planes);
