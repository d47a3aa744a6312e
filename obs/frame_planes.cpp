#include "obs/frame_planes.h"

#include <cstddef>

namespace {

constexpr int kLargestSide = 1 << 15;

struct PlaneShape {
  int count = 0;            // planes used
  std::size_t row_bytes[3] = {};  // the bytes a row of each plane needs
};

std::size_t Half(int size) { return (static_cast<std::size_t>(size) + 1) / 2; }

PlaneShape ShapeOf(const FramePlanes& planes) {
  const std::size_t width = static_cast<std::size_t>(planes.width);
  switch (planes.layout) {
    case FrameLayout::kI420:
    case FrameLayout::kI422:
      return {3, {width, Half(planes.width), Half(planes.width)}};
    case FrameLayout::kNV12:
      return {2, {width, 2 * Half(planes.width), 0}};
    case FrameLayout::kI444:
      return {3, {width, width, width}};
    case FrameLayout::kYUY2:
    case FrameLayout::kUYVY:
    case FrameLayout::kYVYU:
      return {1, {4 * Half(planes.width), 0, 0}};
    case FrameLayout::kRGBA:
    case FrameLayout::kBGRA:
    case FrameLayout::kBGRX:
      return {1, {4 * width, 0, 0}};
    case FrameLayout::kBGR3:
      return {1, {3 * width, 0, 0}};
  }
  return {};
}

}  // namespace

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

bool PlanesFit(const FramePlanes& planes) {
  if (planes.width < 1 || planes.height < 1 || planes.width > kLargestSide ||
      planes.height > kLargestSide)
    return false;
  const PlaneShape shape = ShapeOf(planes);
  if (shape.count == 0) return false;
  for (int p = 0; p < shape.count; ++p) {
    if (planes.data[p] == nullptr || planes.linesize[p] < shape.row_bytes[p]) return false;
  }
  return true;
}
