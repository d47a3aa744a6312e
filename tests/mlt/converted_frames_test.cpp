// The link's kept conversions on MLT frames made here: a source frame decoded
// to the same bytes again is the kept image, one whose bytes changed (the clip
// changed under the link) is converted afresh, and a frame whose image is
// shorter than its format and size need is not read.
#include <gtest/gtest.h>

#include <framework/mlt.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mlt/converted_frames.h"
#include "mlt/yuv_image.h"

namespace {

constexpr int kWidth = 64, kHeight = 16;

struct FrameCloser {
  void operator()(mlt_frame frame) const { mlt_frame_close(frame); }
};
using Frame = std::unique_ptr<mlt_frame_s, FrameCloser>;

// A frame holding `bytes` as its YUV 4:2:0 image of kWidth x kHeight: a copy
// of `size` bytes, which the frame owns.
Frame YuvFrame(const std::vector<uint8_t>& bytes, int size) {
  Frame frame(mlt_frame_init(nullptr));
  uint8_t* image = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  std::memcpy(image, bytes.data(), static_cast<size_t>(size));
  mlt_frame_set_image(frame.get(), image, size, std::free);
  mlt_properties properties = MLT_FRAME_PROPERTIES(frame.get());
  mlt_properties_set_int(properties, "format", mlt_image_yuv420p);
  mlt_properties_set_int(properties, "width", kWidth);
  mlt_properties_set_int(properties, "height", kHeight);
  mlt_properties_set_int(properties, "colorspace", 601);
  return frame;
}

std::vector<uint8_t> Picture(uint8_t seed) {
  std::vector<uint8_t> bytes(YuvByteCount(MltYuv::k420Planar, kWidth, kHeight));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed + i * 5u);
  return bytes;
}

const int kFull = YuvByteCount(MltYuv::k420Planar, kWidth, kHeight);

TEST(ConvertedFrames, SameBytesAreKeptChangedBytesConvertedAfresh) {
  ConvertedFrames converted;
  const std::vector<uint8_t> first = Picture(1);
  const Frame a = YuvFrame(first, kFull);
  const SharedHostImage kept = converted.Get(3, a.get(), kWidth, kHeight);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(*kept == PlainConvertYuvToHost(MltYuv::k420Planar, first.data(), kWidth, kHeight,
                                             YuvMeaning{601, false}));

  const Frame again = YuvFrame(first, kFull);
  EXPECT_EQ(converted.Get(3, again.get(), kWidth, kHeight), kept) << "converted twice";

  std::vector<uint8_t> changed = first;
  changed[kWidth * 2 + 5] ^= 0x40;  // one luma byte
  const Frame edited = YuvFrame(changed, kFull);
  const SharedHostImage fresh = converted.Get(3, edited.get(), kWidth, kHeight);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(*fresh == PlainConvertYuvToHost(MltYuv::k420Planar, changed.data(), kWidth,
                                              kHeight, YuvMeaning{601, false}))
      << "the kept image of the old bytes was given";

  const Frame elsewhere = YuvFrame(first, kFull);
  const SharedHostImage other = converted.Get(4, elsewhere.get(), kWidth, kHeight);
  EXPECT_NE(other, kept) << "another source position took the kept image";
}

TEST(ConvertedFrames, ShortImageIsNotRead) {
  ConvertedFrames converted;
  const Frame shorter = YuvFrame(Picture(7), kFull - 1);
  EXPECT_FALSE(converted.Get(0, shorter.get(), kWidth, kHeight));
}

}  // namespace
