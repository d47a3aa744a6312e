// Middlebury .flo files and the flow colour wheel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cli/media/flow_files.h"

namespace {

// Pins the bytes of .flo files, the refusal of damaged ones and the colours of the flow preview.
// The encoder is held to fixed bytes before its output is decoded again, so a mistake shared by
// both directions would still show. FlowColour is likewise held to fixed colours, and the preview
// is then compared with FlowColour.
TEST(FlowFilesTest, FloBytesAreTheLittleEndianMiddleburyLayout) {
  FlowField field;
  field.Reset(2, 1);
  field.uv = {1.0f, -2.0f, 0.5f, 3.25f};
  std::vector<uint8_t> bytes;
  EncodeFlo(field, bytes);
  // A 4-byte tag and two 4-byte sizes make 12; two pixels of two 4-byte floats make 16.
  ASSERT_EQ(bytes.size(), 12u + 16u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "PIEH");
  EXPECT_EQ(bytes[4], 2);  // width, least significant byte first
  EXPECT_EQ(bytes[8], 1);  // height
  // 1.0f is 0x3F800000.
  EXPECT_EQ(bytes[12], 0x00);
  EXPECT_EQ(bytes[15], 0x3F);
  FlowField decoded;
  ASSERT_TRUE(DecodeFlo(bytes, decoded));
  EXPECT_EQ(decoded.width, 2);
  EXPECT_EQ(decoded.uv, field.uv);
}

TEST(FlowFilesTest, DecodingRejectsDamagedFiles) {
  FlowField field;
  field.Reset(3, 2);
  std::vector<uint8_t> bytes;
  EncodeFlo(field, bytes);
  FlowField decoded;
  // 3 x 2 pixels need 12 + 48 = 60 bytes; this copy has 59.
  std::vector<uint8_t> short_file(bytes.begin(), bytes.end() - 1);
  EXPECT_FALSE(DecodeFlo(short_file, decoded));
  std::vector<uint8_t> wrong_tag = bytes;
  wrong_tag[0] = 'X';
  EXPECT_FALSE(DecodeFlo(wrong_tag, decoded));
  std::vector<uint8_t> huge = bytes;
  // Byte 7 is the top byte of the width, so 3 becomes 0x7F000003. With two rows of 8-byte pixels
  // that asks for over 34 billion bytes, a product that does not fit 32 bits.
  huge[7] = 0x7F;  // a width that the bytes cannot hold
  EXPECT_FALSE(DecodeFlo(huge, decoded));
}

TEST(FlowFilesTest, ColourWheelDirections) {
  struct Case {
    const char* direction;
    float u, v;
    int r, g, b;
  };
  // Unit vectors get the wheel's own colours; no motion is white.
  const Case cases[] = {
      {"none", 0.0f, 0.0f, 255, 255, 255},  {"right", 1.0f, 0.0f, 255, 0, 0},
      {"down", 0.0f, 1.0f, 255, 229, 0},    {"left", -1.0f, 0.0f, 0, 209, 255},
      {"up", 0.0f, -1.0f, 88, 0, 255},      {"half right", 0.5f, 0.0f, 255, 127, 127},
  };
  for (const Case& c : cases) {
    uint8_t rgb[3];
    FlowColour(c.u, c.v, rgb);
    // The tolerance of 1 leaves the rounding open: half of 255 is 127.5, which may become 127 or
    // 128.
    EXPECT_NEAR(rgb[0], c.r, 1) << c.direction;
    EXPECT_NEAR(rgb[1], c.g, 1) << c.direction;
    EXPECT_NEAR(rgb[2], c.b, 1) << c.direction;
  }
}

TEST(FlowFilesTest, PreviewNormalisesByTheLongestVectorAndBlacksOutUnknownFlow) {
  FlowField field;
  field.Reset(3, 1);
  // The longest vector is 4, so the first pixel scales to 1 and the second to 0.5. The NaN must
  // not disturb that maximum.
  field.uv = {4.0f, 0.0f, 2.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f};
  std::vector<uint8_t> rgb;
  FlowPreviewRgb(field, rgb);
  ASSERT_EQ(rgb.size(), 9u);
  uint8_t full[3], half[3];
  FlowColour(1.0f, 0.0f, full);
  FlowColour(0.5f, 0.0f, half);
  EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 3), std::vector<uint8_t>(full, full + 3));
  EXPECT_EQ(std::vector<uint8_t>(rgb.begin() + 3, rgb.begin() + 6), std::vector<uint8_t>(half, half + 3));
  EXPECT_EQ(std::vector<uint8_t>(rgb.begin() + 6, rgb.end()), std::vector<uint8_t>(3, 0));
}

}  // namespace
