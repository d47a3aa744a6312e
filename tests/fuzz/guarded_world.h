// A host world inside a buffer with guard bytes before and after it, for the
// effect fuzzer: it remembers every byte it started with, so that a check after a
// render finds any byte written outside the frame's pixels, or at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/effect_api.h"

class GuardedWorld {
 public:
  static constexpr size_t kGuardBytes = 32;
  static constexpr uint8_t kGuardByte = 0xA5;

  // width x height pixels, rows `rowbytes` apart (0 <= rowbytes; below width * 4
  // makes rows overlap, a world the effect must not use). Without data the world
  // has a null `data` pointer. Pixel bytes start as `fill(x, y, channel)`.
  template <typename Fill>
  GuardedWorld(int32_t width, int32_t height, int32_t rowbytes, bool with_data, Fill fill)
      : width_(width), height_(height), rowbytes_(rowbytes), with_data_(with_data) {
    bytes_.assign(kGuardBytes + SpanBytes() + kGuardBytes, kGuardByte);
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x)
        for (int32_t c = 0; c < 4; ++c) bytes_[PixelOffset(x, y) + c] = fill(x, y, c);
    initial_ = bytes_;
  }

  PF_LayerDef World() {
    PF_LayerDef world{};
    world.data = with_data_ ? reinterpret_cast<PF_Pixel*>(bytes_.data() + kGuardBytes) : nullptr;
    world.rowbytes = rowbytes_;
    world.width = width_;
    world.height = height_;
    return world;
  }

  // As the effect judges a world: pixels present and rows that do not overlap.
  bool Usable() const {
    return with_data_ && width_ >= 1 && height_ >= 1 &&
           static_cast<int64_t>(rowbytes_) >= static_cast<int64_t>(width_) * 4;
  }

  // The pixel bytes, row after row without padding (empty when not usable).
  std::vector<uint8_t> Pixels() const {
    std::vector<uint8_t> pixels;
    if (!Usable()) return pixels;
    pixels.reserve(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
    for (int32_t y = 0; y < height_; ++y) {
      const uint8_t* row = bytes_.data() + PixelOffset(0, y);
      pixels.insert(pixels.end(), row, row + static_cast<size_t>(width_) * 4);
    }
    return pixels;
  }

  // Index of the first byte that differs from the start outside the pixels of a
  // usable world (guards and row padding) or anywhere in an unusable one; -1 when
  // there is none.
  long FirstChangeOutsidePixels() const {
    std::vector<bool> pixel(bytes_.size(), false);
    if (Usable()) {
      for (int32_t y = 0; y < height_; ++y)
        for (size_t i = 0; i < static_cast<size_t>(width_) * 4; ++i)
          pixel[PixelOffset(0, y) + i] = true;
    }
    for (size_t i = 0; i < bytes_.size(); ++i)
      if (!pixel[i] && bytes_[i] != initial_[i]) return static_cast<long>(i);
    return -1;
  }

  // Index of the first byte that differs from the start; -1 when none does.
  long FirstChange() const {
    for (size_t i = 0; i < bytes_.size(); ++i)
      if (bytes_[i] != initial_[i]) return static_cast<long>(i);
    return -1;
  }

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t rowbytes() const { return rowbytes_; }
  bool with_data() const { return with_data_; }
  uint8_t initial_byte(int32_t x, int32_t y, int32_t channel) const {
    return initial_[PixelOffset(x, y) + static_cast<size_t>(channel)];
  }

 private:
  size_t SpanBytes() const {
    if (width_ < 1 || height_ < 1) return 0;
    return static_cast<size_t>(height_ - 1) * static_cast<size_t>(rowbytes_) +
           static_cast<size_t>(width_) * 4;
  }
  size_t PixelOffset(int32_t x, int32_t y) const {
    return kGuardBytes + static_cast<size_t>(y) * static_cast<size_t>(rowbytes_) +
           static_cast<size_t>(x) * 4;
  }

  int32_t width_;
  int32_t height_;
  int32_t rowbytes_;
  bool with_data_;
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> initial_;
};
