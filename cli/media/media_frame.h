// A host frame as the program's pipeline carries it: the 8-bit pixels (alpha,
// red, green, blue) and, on the deep route only, a deep companion holding the
// same picture at the depth the input has it, as the core's deep frame (four
// floats a pixel in the same channel order, straight alpha, rows tightly
// packed). On the deep route the 8-bit pixels of an input frame are the grey
// the flow is measured on (MotionProxyFromDeep), so everything that reads
// motion frames works on them unchanged; readers, writers and the renderer that
// know the deep route use the companion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hostkit/host_frame.h"
#include "image/zo_image.h"

class MediaFrame : public HostFrame {
 public:
  MediaFrame() = default;
  // A frame as HostFrame makes it; `deep` adds the companion (cleared to 0).
  // Throws what HostFrame throws, std::bad_alloc when memory is out.
  MediaFrame(int32_t width, int32_t height, int32_t rowbytes = 0, bool deep = false);

  // The frame carries a deep companion.
  bool deep() const { return !deep_.empty(); }

  // Row `y` of the companion: width x 4 floats. Unchecked: deep(), 0 <= y < height.
  float* deep_row(int32_t y) { return deep_.data() + RowOffset(y); }
  const float* deep_row(int32_t y) const { return deep_.data() + RowOffset(y); }

  // The companion as the core's deep frame, borrowing its floats (empty when the
  // frame is not deep). Valid while the frame lives.
  ZoImage DeepImage() const;

  // The 8-bit pixels as the core's 4-channel 8-bit image, borrowing them.
  ZoImage HostImage() const;

  // Copies the companion of `from` (of the same size) into this one's.
  void CopyDeepFrom(const MediaFrame& from) { deep_ = from.deep_; }

  // The bytes a companion of width x height takes, for the memory budget.
  static int64_t DeepBytes(int32_t width, int32_t height) {
    return static_cast<int64_t>(width) * height * 4 * static_cast<int64_t>(sizeof(float));
  }

 private:
  size_t RowOffset(int32_t y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(width()) * 4u;
  }

  std::vector<float> deep_;
};
