// The filter's copy of a frame's planes: the bytes each layout uses go in and
// come back out, the rows' padding in OBS's frame stays as it was, and a frame
// of another size or layout is not written.
#include <gtest/gtest.h>

#include <vector>

#include "obs/planes_copy.h"

namespace {

// A frame of `layout` whose every byte (padding included) is `seed`-numbered.
struct PaddedFrame {
  std::vector<uint8_t> bytes[3];
  FramePlanes planes;

  PaddedFrame(FrameLayout layout, int width, int height, uint8_t seed) {
    planes.layout = layout;
    planes.width = width;
    planes.height = height;
    planes.yuv.m[0] = 0.5f;
    const PlaneShape shape = ShapeOf(planes);
    for (int p = 0; p < shape.count; ++p) {
      const size_t line = shape.row_bytes[p] + 5;
      bytes[p].resize(line * shape.rows[p]);
      for (size_t i = 0; i < bytes[p].size(); ++i) bytes[p][i] = static_cast<uint8_t>(seed + 7 * i);
      planes.data[p] = bytes[p].data();
      planes.linesize[p] = static_cast<uint32_t>(line);
    }
  }

  PaddedFrame(const PaddedFrame& other) : planes(other.planes) {
    for (int p = 0; p < 3; ++p) {
      bytes[p] = other.bytes[p];
      if (planes.data[p] != nullptr) planes.data[p] = bytes[p].data();
    }
  }
};

TEST(ObsPlanesCopy, TheUsedBytesGoThereAndBackThePaddingStays) {
  for (FrameLayout layout : {FrameLayout::kI420, FrameLayout::kNV12, FrameLayout::kI422,
                             FrameLayout::kYUY2, FrameLayout::kBGR3, FrameLayout::kBGRA}) {
    const PaddedFrame source(layout, 7, 5, 1);
    PlanesCopy copy;
    copy.CopyFrom(source.planes);
    EXPECT_EQ(copy.planes().yuv.m[0], 0.5f);
    PaddedFrame target(layout, 7, 5, 100);
    const PaddedFrame untouched = target;
    ASSERT_TRUE(copy.CopyInto(target.planes));
    const PlaneShape shape = ShapeOf(source.planes);
    for (int p = 0; p < shape.count; ++p) {
      const size_t line = source.planes.linesize[p];
      for (size_t i = 0; i < source.bytes[p].size(); ++i) {
        const bool used = i % line < shape.row_bytes[p];
        ASSERT_EQ(target.bytes[p][i], used ? source.bytes[p][i] : untouched.bytes[p][i])
            << "layout " << static_cast<int>(layout) << " plane " << p << " byte " << i;
      }
    }
  }
}

TEST(ObsPlanesCopy, AFrameOfAnotherShapeIsNotWritten) {
  PlanesCopy copy;
  copy.CopyFrom(PaddedFrame(FrameLayout::kI420, 8, 6, 1).planes);
  for (PaddedFrame other : {PaddedFrame(FrameLayout::kI420, 8, 5, 9),
                            PaddedFrame(FrameLayout::kI420, 6, 6, 9),
                            PaddedFrame(FrameLayout::kNV12, 8, 6, 9)}) {
    const PaddedFrame before = other;
    EXPECT_FALSE(copy.CopyInto(other.planes));
    for (int p = 0; p < 3; ++p) EXPECT_EQ(other.bytes[p], before.bytes[p]);
  }
}

}  // namespace
