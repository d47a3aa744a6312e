// An owned host frame: width x height pixels of four bytes (alpha, red, green,
// blue), rows `rowbytes` apart, as a compositing host hands them to an effect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/effect_api.h"

// The bytes of one host pixel: alpha, red, green, blue.
constexpr int32_t kHostPixelBytes = sizeof(PF_Pixel);
static_assert(kHostPixelBytes == 4, "a host pixel is four bytes");

class HostFrame {
 public:
  // An empty frame: no pixels, width and height 0.
  HostFrame() = default;
  // A frame of width x height pixels, cleared to zero. `rowbytes` 0 means
  // tightly packed (width * kHostPixelBytes). Throws std::invalid_argument for a
  // negative size, rowbytes below that, or a byte size that does not fit 32-bit rowbytes.
  HostFrame(int32_t width, int32_t height, int32_t rowbytes = 0);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t rowbytes() const { return rowbytes_; }
  bool empty() const { return width_ == 0 || height_ == 0; }

  // All bytes, rows included with their padding.
  uint8_t* bytes() { return bytes_.data(); }
  const uint8_t* bytes() const { return bytes_.data(); }
  size_t byte_count() const { return bytes_.size(); }

  // Pixel (x, y), row 0 at the top. Unchecked: 0 <= x < width, 0 <= y < height.
  PF_Pixel& at(int32_t x, int32_t y) {
    return *reinterpret_cast<PF_Pixel*>(bytes_.data() + Offset(x, y));
  }
  const PF_Pixel& at(int32_t x, int32_t y) const {
    return *reinterpret_cast<const PF_Pixel*>(bytes_.data() + Offset(x, y));
  }

  void Fill(PF_Pixel pixel);

  // The frame as a host world that borrows this frame's bytes (data null when
  // empty). Valid while the frame lives and is not resized.
  PF_LayerDef AsLayer() { return AsReadOnlyLayer(); }
  // The same world for an effect that only reads it (a frame lent in place).
  PF_LayerDef AsReadOnlyLayer() const;

  // Same size, rowbytes and bytes (padding included).
  bool operator==(const HostFrame& other) const;
  bool operator!=(const HostFrame& other) const { return !(*this == other); }

 private:
  size_t Offset(int32_t x, int32_t y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(rowbytes_) + static_cast<size_t>(x) * kHostPixelBytes;
  }

  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t rowbytes_ = 0;
  std::vector<uint8_t> bytes_;
};
