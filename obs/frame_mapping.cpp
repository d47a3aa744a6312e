/*
 * Describes an OBS frame as FramePlanes, once LayoutOf has found a layout for its format. The
 * plane pointers are shared, not copied, so bytes written through the description land in OBS's
 * own frame. Whether the planes are present and large enough is left to PlanesFit.
 */
#include "obs/frame_mapping.h"

#include <algorithm>
#include <limits>

namespace {

bool LayoutOf(video_format format, FrameLayout* layout) {
  switch (format) {
    case VIDEO_FORMAT_I420: *layout = FrameLayout::kI420; return true;
    case VIDEO_FORMAT_NV12: *layout = FrameLayout::kNV12; return true;
    case VIDEO_FORMAT_I422: *layout = FrameLayout::kI422; return true;
    case VIDEO_FORMAT_I444: *layout = FrameLayout::kI444; return true;
    case VIDEO_FORMAT_YUY2: *layout = FrameLayout::kYUY2; return true;
    case VIDEO_FORMAT_UYVY: *layout = FrameLayout::kUYVY; return true;
    case VIDEO_FORMAT_YVYU: *layout = FrameLayout::kYVYU; return true;
    case VIDEO_FORMAT_RGBA: *layout = FrameLayout::kRGBA; return true;
    case VIDEO_FORMAT_BGRA: *layout = FrameLayout::kBGRA; return true;
    case VIDEO_FORMAT_BGRX: *layout = FrameLayout::kBGRX; return true;
    case VIDEO_FORMAT_BGR3: *layout = FrameLayout::kBGR3; return true;
    default: return false;
  }
}

}  // namespace

// On false `planes` may be partly filled: an oversized frame has its layout set already.
bool DescribeFrame(const obs_source_frame& frame, FramePlanes* planes) {
  if (!LayoutOf(frame.format, &planes->layout)) return false;
  // OBS's sizes are unsigned; one above 2147483647 would not fit the int fields.
  constexpr uint32_t kIntMax = static_cast<uint32_t>(std::numeric_limits<int>::max());
  if (frame.width > kIntMax || frame.height > kIntMax) return false;
  planes->width = static_cast<int>(frame.width);
  planes->height = static_cast<int>(frame.height);
  for (int p = 0; p < 4; ++p) {
    planes->data[p] = frame.data[p];
    planes->linesize[p] = frame.linesize[p];
  }
  // Copied for RGB layouts as well, where the matrix has no use.
  std::copy(frame.color_matrix, frame.color_matrix + 16, planes->yuv.m);
  std::copy(frame.color_range_min, frame.color_range_min + 3, planes->yuv.range_min);
  std::copy(frame.color_range_max, frame.color_range_max + 3, planes->yuv.range_max);
  return true;
}

const char* FormatName(video_format format) { return get_video_format_name(format); }
