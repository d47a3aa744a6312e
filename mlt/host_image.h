// MLT's 8-bit RGBA images (red, green, blue, alpha in memory, straight alpha)
// and the effect's host pixels (alpha, red, green, blue), converted at the
// link's edge. A host image owns its pixels, rows top to bottom, 4 bytes a pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "image/zo_image.h"

class HostImage {
  // Leaves new bytes unset: every byte of an image is written by its
  // conversion before it is read, so none is set twice.
  template <typename T>
  struct UnsetAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
      using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <typename U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* at) noexcept {
      ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
      ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
  };

 public:
  HostImage() = default;

  // A copy of MLT's `width` x `height` RGBA image at `rgba` (width * height * 4
  // bytes). Throws std::bad_alloc.
  static HostImage FromRgba(const uint8_t* rgba, int width, int height);
  // Writes the image as MLT's RGBA into `rgba` (ByteCount() bytes).
  void ToRgba(uint8_t* rgba) const;
  // Writes the image as MLT's 8-bit RGB (red, green, blue; alpha left out)
  // into `rgb` (ByteCount() / 4 * 3 bytes).
  void ToRgb(uint8_t* rgb) const;
  // An image of `width` x `height` whose bytes its maker writes, every one of
  // them, through bytes(). Throws std::bad_alloc.
  static HostImage Unset(int width, int height);
  uint8_t* bytes() { return bytes_.data(); }
  const uint8_t* bytes() const { return bytes_.data(); }

  // A borrowed 4-channel 8-bit top-down image of these pixels.
  ZoImage Wrap() const;

  int width() const { return width_; }
  int height() const { return height_; }
  std::size_t ByteCount() const { return bytes_.size(); }

  bool operator==(const HostImage& other) const {
    return width_ == other.width_ && height_ == other.height_ && bytes_ == other.bytes_;
  }
  bool operator!=(const HostImage& other) const { return !(*this == other); }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t, UnsetAllocator<uint8_t>> bytes_;
};

// An image shared by those that keep it (the link's converted source frames,
// the blur's kept frame, the frame it was given to); never changed once shared.
using SharedHostImage = std::shared_ptr<const HostImage>;
