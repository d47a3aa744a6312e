#include "hostkit/host_frame.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

int32_t CheckedRowbytes(int32_t width, int32_t height, int32_t rowbytes) {
  if (width < 0 || height < 0) throw std::invalid_argument("HostFrame: negative size");
  const int64_t packed = static_cast<int64_t>(width) * kHostPixelBytes;
  if (packed > std::numeric_limits<int32_t>::max()) {
    throw std::invalid_argument("HostFrame: row too wide");
  }
  if (rowbytes == 0) return static_cast<int32_t>(packed);
  if (rowbytes < packed) throw std::invalid_argument("HostFrame: rowbytes below width * 4");
  return rowbytes;
}

}  // namespace

HostFrame::HostFrame(int32_t width, int32_t height, int32_t rowbytes)
    : width_(width), height_(height), rowbytes_(CheckedRowbytes(width, height, rowbytes)) {
  // Both factors are non-negative and below 2^31, so the 64-bit product cannot wrap.
  const uint64_t total = static_cast<uint64_t>(rowbytes_) * static_cast<uint64_t>(height_);
  if (total > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max())) {
    throw std::invalid_argument("HostFrame: frame too large");
  }
  bytes_.assign(static_cast<size_t>(total), 0);
}

void HostFrame::Fill(PF_Pixel pixel) {
  // Row padding keeps its old bytes, which operator== also compares.
  for (int32_t y = 0; y < height_; ++y) {
    for (int32_t x = 0; x < width_; ++x) at(x, y) = pixel;
  }
}

PF_LayerDef HostFrame::AsReadOnlyLayer() const {
  PF_LayerDef layer{};
  // A frame of 5 x 0 is lent as 0 x 0 with null data, not with its own width.
  if (empty()) return layer;
  // The world type has no const form; the effect only reads a lent frame.
  layer.data = reinterpret_cast<PF_Pixel*>(const_cast<uint8_t*>(bytes_.data()));
  layer.rowbytes = rowbytes_;
  layer.width = width_;
  layer.height = height_;
  return layer;
}

bool HostFrame::operator==(const HostFrame& other) const {
  return width_ == other.width_ && height_ == other.height_ && rowbytes_ == other.rowbytes_ &&
         bytes_ == other.bytes_;
}
