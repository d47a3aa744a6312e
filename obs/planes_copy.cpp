/*
 * Takes a packed private copy of a frame's rows and later writes it back under the target's own
 * line sizes. The plane descriptions point into the byte vectors, so they hold only until the next
 * CopyFrom.
 */
#include "obs/planes_copy.h"

#include <cstring>

namespace {

// Bytes of a target line beyond row_bytes are left as they were.
void CopyRows(const uint8_t* from, std::size_t from_line, uint8_t* to, std::size_t to_line,
              std::size_t row_bytes, int rows) {
  for (int y = 0; y < rows; ++y)
    std::memcpy(to + y * to_line, from + y * from_line, row_bytes);
}

}  // namespace

void PlanesCopy::CopyFrom(const FramePlanes& source) {
  const PlaneShape shape = ShapeOf(source);
  FramePlanes copy;
  copy.layout = source.layout;
  copy.width = source.width;
  copy.height = source.height;
  copy.yuv = source.yuv;
  for (int p = 0; p < shape.count; ++p) {
    // Sized before data() is taken below, because a resize may move the bytes.
    bytes_[p].resize(shape.row_bytes[p] * static_cast<std::size_t>(shape.rows[p]));
    CopyRows(source.data[p], source.linesize[p], bytes_[p].data(), shape.row_bytes[p],
             shape.row_bytes[p], shape.rows[p]);
    copy.data[p] = bytes_[p].data();
    copy.linesize[p] = static_cast<uint32_t>(shape.row_bytes[p]);
  }
  planes_ = copy;
}

bool PlanesCopy::CopyInto(FramePlanes& target) const {
  if (target.layout != planes_.layout || target.width != planes_.width ||
      target.height != planes_.height)
    return false;
  const PlaneShape shape = ShapeOf(target);
  for (int p = 0; p < shape.count; ++p)
    CopyRows(planes_.data[p], planes_.linesize[p], target.data[p], target.linesize[p],
             shape.row_bytes[p], shape.rows[p]);
  return true;
}
