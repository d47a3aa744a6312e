// Element readers, writers, integer copies and the converter lookup table.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "image/element_types.h"
#include "image_test_util.h"

namespace {

using image_test::FloatBits;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
// 2^63 is exact as a float and is the first value too large for a signed 64-bit integer, which
// makes it the upper limit to test.
constexpr float kTwoTo63 = 9223372036854775808.0f;

// Raw element bytes as an unsigned integer (little-endian, elem-size bytes).
uint64_t RawElement(const void* element, int bytes) {
  // Starting from zero keeps the bytes above the element clear, so a stored ZoInt8 of -1 comes
  // back as 0xFF and is not sign-extended. The caller may ask for at most 8 bytes.
  uint64_t raw = 0;
  std::memcpy(&raw, element, static_cast<size_t>(bytes));
  return raw;
}

// Negative results are listed as two's complement patterns of the element's own width: -2 in a
// ZoInt16 is 0xFFFE.
struct WriteCase {
  ZoDataType type;
  float value;
  uint64_t stored;  // low elem-size bytes of the element after writing
};

class WriterTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriterTest, TruncatesTowardZeroAndKeepsLowBits) {
  const WriteCase& c = GetParam();
  uint8_t element[8];
  // The filler shows a write that runs too far, since the byte just after the element must still
  // be 0xAB.
  std::memset(element, 0xAB, sizeof element);
  ElementWriter(c.type)(element, &c.value);
  const int size = ElementSize(c.type);
  EXPECT_EQ(RawElement(element, size), c.stored) << "type " << c.type << " value " << c.value;
  // An eight-byte element fills the whole buffer, so there is no byte after it to look at.
  if (size < 8) {
    EXPECT_EQ(element[size], 0xAB) << "wrote past the element";
  }
}

// Integers truncate and then wrap: 300.7 becomes 300 - 256 = 44, and 70000 becomes 70000 - 65536 =
// 4464. The two fixed types scale by 65536 first, so 0.25 is stored as 16384 and 1.0 wraps to 0.
// 3e9 is too large for a signed 32-bit integer but keeps its low 32 bits. NaN, infinities and
// magnitudes from 2^63 up store 0 in the integer and fixed types.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, WriterTest,
    ::testing::Values(
        WriteCase{ZoUInt8, 300.7f, 44}, WriteCase{ZoUInt8, -0.9f, 0},
        WriteCase{ZoUInt8, -1.0f, 255}, WriteCase{ZoUInt8, 255.9f, 255},
        WriteCase{ZoUInt8, 256.0f, 0}, WriteCase{ZoUInt8, kNaN, 0},
        WriteCase{ZoUInt8, kInf, 0}, WriteCase{ZoUInt8, -kInf, 0},
        WriteCase{ZoUInt8, 1e30f, 0}, WriteCase{ZoUInt8, kTwoTo63, 0},
        WriteCase{ZoUInt8, -kTwoTo63, 0}, WriteCase{ZoInt8, -1.0f, 0xFF},
        WriteCase{ZoInt8, 127.9f, 127}, WriteCase{ZoInt8, -128.5f, 0x80},
        WriteCase{ZoUInt16, 70000.0f, 4464}, WriteCase{ZoUInt16, 65536.5f, 0},
        WriteCase{ZoInt16, -2.0f, 0xFFFE}, WriteCase{ZoInt16, kNaN, 0},
        WriteCase{ZoFixed16, 0.25f, 16384}, WriteCase{ZoFixed16, -0.25f, 0xC000},
        WriteCase{ZoFixed16, 0.75f, 49152}, WriteCase{ZoUFixed16, 0.25f, 16384},
        WriteCase{ZoUFixed16, 1.0f, 0}, WriteCase{ZoUFixed16, 1e30f, 0},
        WriteCase{ZoInt32, -1.5f, 0xFFFFFFFFu}, WriteCase{ZoInt32, 3e9f, 3000000000u},
        WriteCase{ZoInt32, kNaN, 0}, WriteCase{ZoFloat, 1.5f, FloatBits(1.5f)},
        WriteCase{ZoFloat, -kInf, FloatBits(-kInf)}));

TEST(ElementWriterTest, DoubleWriterWidens) {
  const float value = 0.1f;
  double stored = 0.0;
  ElementWriter(ZoDouble)(&stored, &value);
  // The expected value is the float widened, not the literal 0.1, because the nearest float and
  // the nearest double to 0.1 differ.
  EXPECT_EQ(stored, static_cast<double>(value));
}

// One function can serve both because they keep the same low bits: -1 is stored as 0xFF whether
// the byte is later read as 255 or as -1.
TEST(ElementWriterTest, SignedAndUnsignedOfOneWidthShareTheWriter) {
  EXPECT_EQ(ElementWriter(ZoUInt8), ElementWriter(ZoInt8));
  EXPECT_EQ(ElementWriter(ZoUInt16), ElementWriter(ZoInt16));
}

struct ReadCase {
  ZoDataType type;
  uint64_t raw;  // element bytes, little-endian
  float expected;
};

class ReaderTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReaderTest, ConvertsToFloat) {
  const ReadCase& c = GetParam();
  uint8_t element[8];
  std::memcpy(element, &c.raw, sizeof element);
  // No case expects this value, so a reader that writes nothing fails the comparison.
  float out = -12345.0f;
  ElementReader(c.type)(&out, element);
  // Comparing bits demands the exact float and would also tell -0 from 0, which a comparison of
  // values would not.
  EXPECT_EQ(FloatBits(out), FloatBits(c.expected))
      << "type " << c.type << ": got " << out << ", want " << c.expected;
}

uint64_t DoubleBits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// FLT_MAX is 2^128 - 2^104, and the next step up would be 2^104 larger. Adding 2^102 is a quarter
// step and rounds back to FLT_MAX; adding 2^103 is exactly half and rounds to infinity. In the
// same way 16777217, which is 2^24 + 1, lies halfway between two floats and rounds to the even
// one, 16777216. ZoFixed16 0x8000 is -32768 / 65536 = -0.5.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, ReaderTest,
    ::testing::Values(
        ReadCase{ZoUInt8, 200, 200.0f}, ReadCase{ZoInt8, 0xFF, -1.0f},
        ReadCase{ZoUInt16, 65535, 65535.0f}, ReadCase{ZoInt16, 0x8000, -32768.0f},
        ReadCase{ZoFixed16, 16384, 0.25f}, ReadCase{ZoFixed16, 0x8000, -0.5f},
        ReadCase{ZoUFixed16, 0xFFFF, 65535.0f / 65536.0f}, ReadCase{ZoFloat, FloatBits(-2.5f), -2.5f},
        ReadCase{ZoDouble, DoubleBits(0.1), 0.1f},
        ReadCase{ZoDouble, DoubleBits(static_cast<double>(FLT_MAX)), FLT_MAX},
        ReadCase{ZoDouble, DoubleBits(static_cast<double>(FLT_MAX) + 0x1p102), FLT_MAX},
        ReadCase{ZoDouble, DoubleBits(static_cast<double>(FLT_MAX) + 0x1p103), kInf},
        ReadCase{ZoDouble, DoubleBits(1e300), kInf}, ReadCase{ZoDouble, DoubleBits(-1e300), -kInf},
        ReadCase{ZoInt32, 16777217, 16777216.0f}, ReadCase{ZoInt32, 0x7FFFFFFF, 2147483648.0f},
        ReadCase{ZoInt32, 0xFFFFFFFF, -1.0f}));

// NaN has a test of its own because its bit pattern is not unique, so the bit comparison of the
// table would demand too much.
TEST(ElementReaderTest, DoubleNaNReadsAsNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  float out = 0.0f;
  ElementReader(ZoDouble)(&out, &nan);
  EXPECT_TRUE(std::isnan(out));
}

TEST(ElementTypesTest, Fixed16RoundTripsAQuarter) {
  const float quarter = 0.25f;
  uint8_t element[2];
  float back = 0.0f;
  ElementWriter(ZoFixed16)(element, &quarter);
  ElementReader(ZoFixed16)(&back, element);
  EXPECT_EQ(back, 0.25f);
}

TEST(ElementTypesTest, SizesOfTheNineTypesAndNoOthers) {
  // Indexed by type code, in the same order as the rows of kSupported below.
  const int sizes[kZoDataTypeCount] = {1, 2, 4, 1, 2, 2, 2, 8, 4};
  for (ZoDataType type = 0; type < kZoDataTypeCount; ++type) {
    EXPECT_EQ(ElementSize(type), sizes[type]) << "type " << type;
    EXPECT_NE(ElementReader(type), nullptr) << "type " << type;
    EXPECT_NE(ElementWriter(type), nullptr) << "type " << type;
  }
  // Codes just outside both ends of the range, and far outside it, must give size 0 and null
  // functions instead of an index beyond a table.
  for (ZoDataType type : {-1, 9, 1000, std::numeric_limits<ZoDataType>::min()}) {
    EXPECT_EQ(ElementSize(type), 0) << "type " << type;
    EXPECT_EQ(ElementReader(type), nullptr) << "type " << type;
    EXPECT_EQ(ElementWriter(type), nullptr) << "type " << type;
  }
}

TEST(TruncateToInt64Test, FloatAndDoubleValues) {
  struct Case {
    double value;
    int64_t expected;
  };
  // Every value is tried as a double and again as a float, so the list holds values for which both
  // give the same result. -2^63 would fit an int64_t, yet it gives 0 like +2^63: the accepted
  // magnitudes lie strictly below 2^63.
  const Case cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {-0.5, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), 0},
      {-std::numeric_limits<double>::infinity(), 0},
      {9223372036854775808.0, 0},
      {-9223372036854775808.0, 0},
      {9223371487098961920.0, 9223371487098961920LL},  // the largest float below 2^63
      {-9223371487098961920.0, -9223371487098961920LL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TruncateToInt64(c.value), c.expected) << "double " << c.value;
    EXPECT_EQ(TruncateToInt64(static_cast<float>(c.value)), c.expected) << "float " << c.value;
  }
  // This is 2^63 - 1024, the largest double below 2^63. As a float it would round up to 2^63 and
  // give 0, so it can't be in the shared list.
  EXPECT_EQ(TruncateToInt64(9223372036854774784.0), 9223372036854774784LL);
}

struct CopyCase {
  ZoDataType destination;
  ZoDataType source;
  uint64_t source_raw;
  uint64_t destination_raw;
};

TEST(IntegerCopyTest, CopiesWithoutTheFloatStage) {
  const CopyCase cases[] = {
      {ZoUInt8, ZoUInt8, 0xC8, 0xC8},
      {ZoUInt8, ZoUInt16, 300, 44},
      {ZoUInt16, ZoUInt8, 200, 200},
      {ZoUInt16, ZoUInt16, 0xBEEF, 0xBEEF},
  };
  for (const CopyCase& c : cases) {
    uint8_t source[8] = {};
    uint8_t destination[8];
    std::memcpy(source, &c.source_raw, sizeof source);
    // The 0xFF filler also checks widening: 200 copied into a ZoUInt16 must clear the high byte,
    // or the result would be 0xFFC8 and not 200.
    std::memset(destination, 0xFF, sizeof destination);
    LookupConverter(c.destination, c.source)(destination, source);
    const int size = ElementSize(c.destination);
    EXPECT_EQ(RawElement(destination, size), c.destination_raw)
        << c.destination << " from " << c.source;
    EXPECT_EQ(destination[size], 0xFF) << "wrote past the element";
  }
}

// Rows: destination type, columns: source type, in code order 0..8.
constexpr int kSupported[kZoDataTypeCount][kZoDataTypeCount] = {
    //      u8 u16 flt i8 i16 fx uf dbl i32
    /*u8 */ {1, 1, 1, 0, 0, 0, 0, 0, 0},
    /*u16*/ {1, 1, 1, 0, 0, 0, 0, 0, 0},
    /*flt*/ {1, 1, 1, 1, 1, 1, 1, 1, 1},
    /*i8 */ {0, 0, 1, 0, 0, 0, 0, 0, 0},
    /*i16*/ {0, 0, 1, 0, 0, 0, 0, 0, 0},
    /*fx */ {0, 0, 1, 0, 0, 0, 0, 0, 0},
    /*uf */ {0, 0, 1, 0, 0, 0, 0, 0, 0},
    /*dbl*/ {0, 0, 1, 0, 0, 0, 0, 0, 0},
    /*i32*/ {0, 0, 1, 0, 0, 0, 0, 0, 0},
};

TEST(LookupConverterTest, SupportsExactlyTheListedPairs) {
  // The loops go two codes past each end, so pairs with one or two unknown types are covered too.
  for (ZoDataType destination = -2; destination < kZoDataTypeCount + 2; ++destination) {
    for (ZoDataType source = -2; source < kZoDataTypeCount + 2; ++source) {
      const bool known = destination >= 0 && destination < kZoDataTypeCount && source >= 0 &&
                         source < kZoDataTypeCount;
      // known has to be tested first, because it keeps the out-of-range codes from indexing
      // kSupported.
      const bool expected = known && kSupported[destination][source] == 1;
      EXPECT_EQ(LookupConverter(destination, source) != nullptr, expected)
          << "destination " << destination << ", source " << source;
    }
  }
}

// This compares function pointers, not results. When type is ZoFloat both lines look up the same
// pair, so the float reader and the float writer must be one function.
TEST(LookupConverterTest, FloatPairsAreTheReadersAndWriters) {
  for (ZoDataType type = 0; type < kZoDataTypeCount; ++type) {
    EXPECT_EQ(LookupConverter(ZoFloat, type), ElementReader(type)) << "type " << type;
    EXPECT_EQ(LookupConverter(type, ZoFloat), ElementWriter(type)) << "type " << type;
  }
}

}  // namespace
