/*
 * Works out how many bytes each layout needs and checks a frame against that before its planes are
 * read or written. PlanesFit relies on ShapeOf for the plane count and row sizes.
 */
#include "obs/frame_planes.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr int kLargestSide = 1 << 15;

// Rounds up, so 5 gives 3; widened first, so that adding 1 cannot overflow.
int Half(int size) { return static_cast<int>((static_cast<int64_t>(size) + 1) / 2); }

}  // namespace

PlaneShape ShapeOf(const FramePlanes& planes) {
  const std::size_t width = static_cast<std::size_t>(planes.width);
  const std::size_t half_width = static_cast<std::size_t>(Half(planes.width));
  const int height = planes.height;
  switch (planes.layout) {
    case FrameLayout::kI420:
      return {3, {width, half_width, half_width}, {height, Half(height), Half(height)}};
    case FrameLayout::kI422:
      return {3, {width, half_width, half_width}, {height, height, height}};
    case FrameLayout::kNV12:
      // U and V share a row: a width of 5 needs 3 pairs, 6 bytes.
      return {2, {width, 2 * half_width, 0}, {height, Half(height), 0}};
    case FrameLayout::kI444:
      return {3, {width, width, width}, {height, height, height}};
    case FrameLayout::kYUY2:
    case FrameLayout::kUYVY:
    case FrameLayout::kYVYU:
      // Two pixels share 4 bytes, so a width of 5 takes 12.
      return {1, {4 * half_width, 0, 0}, {height, 0, 0}};
    case FrameLayout::kRGBA:
    case FrameLayout::kBGRA:
    case FrameLayout::kBGRX:
      return {1, {4 * width, 0, 0}, {height, 0, 0}};
    case FrameLayout::kBGR3:
      return {1, {3 * width, 0, 0}, {height, 0, 0}};
  }
  // A count of 0 makes PlanesFit refuse the frame.
  return {};
}

bool IsYuv(FrameLayout layout) {
  switch (layout) {
    case FrameLayout::kRGBA:
    case FrameLayout::kBGRA:
    case FrameLayout::kBGRX:
    case FrameLayout::kBGR3:
      return false;
    default:
      return true;
  }
}

bool IsOpaque(FrameLayout layout) {
  return layout != FrameLayout::kRGBA && layout != FrameLayout::kBGRA;
}

bool PlanesFit(const FramePlanes& planes) {
  // Checked before ShapeOf, whose casts would turn a negative width into a huge one.
  if (planes.width < 1 || planes.height < 1 || planes.width > kLargestSide ||
      planes.height > kLargestSide)
    return false;
  const PlaneShape shape = ShapeOf(planes);
  if (shape.count == 0) return false;
  for (int p = 0; p < shape.count; ++p) {
    // A longer linesize is accepted, as rows may be padded.
    if (planes.data[p] == nullptr || planes.linesize[p] < shape.row_bytes[p]) return false;
  }
  return true;
}
