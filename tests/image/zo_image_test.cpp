// ZoImage construction, derived fields, addressing, per-pixel access, size
// checks and allocation failures.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "image/memory.h"
#include "image/zo_image.h"

namespace {

// Turns the allocation-failure hook off again whatever a test did with it.
class AllocationHookTest : public ::testing::Test {
 protected:
  // Runs even when a test stops at a failed assertion, so a countdown still pending cannot fail an
  // allocation in a later test.
  void TearDown() override { FailNthAllocationFromNow(0); }
};

TEST(ZoImageTest, AllocatingRecordHasPackedRowsAndConsistentFields) {
  // Two 2-byte channels make a 4-byte pixel, and five pixels a 20-byte row with no padding.
  ZoImage image(5, 3, 2, ZoInt16, 0);
  EXPECT_EQ(image.elem_size, 2);
  EXPECT_EQ(image.pixel_stride, 4);
  EXPECT_EQ(image.row_stride, 20);
  EXPECT_EQ(image.row_step, 20);
  EXPECT_EQ(image.owns_data, 1);
  EXPECT_NE(image.data, nullptr);
  EXPECT_EQ(image.max_x, 4);
  EXPECT_EQ(image.max_y, 2);
  EXPECT_EQ(image.read_elem, ElementReader(ZoInt16));
  EXPECT_EQ(image.PixelAddress(3, 2), image.data + 3 * 4 + 2 * 20);
}

TEST(ZoImageTest, BottomUpRecordAddressesLogicalRowsFromTheLastMemoryRow) {
  ZoImage image(4, 3, 1, ZoFloat, 1);
  // Logical row 0 is the last of three rows in memory. With 16-byte rows it starts at byte 32,
  // while pixel (1, 2) lies in the first memory row at byte 4.
  EXPECT_EQ(image.PixelAddress(0, 0), image.data + 2 * image.row_stride);
  EXPECT_EQ(image.PixelAddress(1, 2), image.data + image.pixel_stride);
  // The stride stays positive, while the step carries the direction: adding it to an address leads
  // to the next logical row in either orientation.
  EXPECT_EQ(image.row_step, -image.row_stride);
  EXPECT_EQ(image.PixelAddress(0, 0) + image.row_step, image.PixelAddress(0, 1));
}

TEST(ZoImageTest, WrappingRecordBorrowsWithItsRowStride) {
  // Three rows of 16 bytes, of which the 3 four-byte pixels fill 12, so addressing that assumed
  // packed rows would miss by 4 bytes per row.
  std::vector<uint8_t> memory(3 * 16, 0);
  {
    ZoImage image(memory.data(), 3, 3, 16, 4, ZoUInt8, 0);
    EXPECT_EQ(image.owns_data, 0);
    EXPECT_EQ(image.data, memory.data());
    EXPECT_EQ(image.row_stride, 16);
    EXPECT_EQ(image.PixelAddress(2, 1), memory.data() + 8 + 16);
    const float in[4] = {1, 2, 3, 4};
    image.WritePixel(2, 1, in);
  }
  // Destroying the borrowing record left the memory (and the write) alone.
  EXPECT_EQ(memory[8 + 16 + 3], 4);
}

TEST(ZoImageTest, WrappingWithoutDataIsAnEmptyRecordOwningNothing) {
  // Without data the requested size and stride are dropped, but the fields that follow from type
  // and channels keep their values. The maxima become -1, so a loop running up to them does
  // nothing.
  ZoImage image(nullptr, 640, 480, 2560, 4, ZoUInt8, 1);
  EXPECT_EQ(image.width, 0);
  EXPECT_EQ(image.height, 0);
  EXPECT_EQ(image.owns_data, 0);
  EXPECT_EQ(image.data, nullptr);
  EXPECT_EQ(image.row_stride, 0);
  EXPECT_EQ(image.row_step, 0);
  EXPECT_EQ(image.max_x, -1);
  EXPECT_EQ(image.max_y, -1);
  EXPECT_EQ(image.elem_size, 1);
  EXPECT_EQ(image.pixel_stride, 4);
  EXPECT_EQ(image.read_elem, ElementReader(ZoUInt8));
}

TEST(ZoImageTest, WrappingAnImpossibleGeometryGivesAnEmptyRecord) {
  // One byte can stand behind all four records because each ends up with null data instead of this
  // pointer.
  uint8_t byte = 0;
  const ZoImage negative_width(&byte, -1, 1, 1, 1, ZoUInt8, 0);
  const ZoImage negative_stride(&byte, 1, 1, -8, 1, ZoUInt8, 0);
  const ZoImage huge_pixel(&byte, 1, 1, 1, INT_MAX, ZoDouble, 0);
  // 2^30 pixels of 2 bytes make a row of 2^31 bytes, one more than an int can hold. Wrapping
  // answers this with an empty record, where the allocating constructor throws.
  const ZoImage huge_row(&byte, 1 << 30, 1, 1, 2, ZoUInt8, 0);
  for (const ZoImage* image : {&negative_width, &negative_stride, &huge_pixel, &huge_row}) {
    EXPECT_EQ(image->width, 0);
    EXPECT_EQ(image->height, 0);
    EXPECT_EQ(image->data, nullptr);
  }
}

TEST(ZoImageTest, ZeroSizedAllocationsSucceed) {
  const ZoImage no_columns(0, 5, 3, ZoFloat, 0);
  // The stride comes from the width alone, so an image without rows still has 7 x 3 x 4 = 84 bytes
  // per row.
  const ZoImage no_rows(7, 0, 3, ZoFloat, 1);
  EXPECT_EQ(no_columns.row_stride, 0);
  EXPECT_EQ(no_rows.row_stride, 7 * 12);
  EXPECT_NE(no_columns.data, nullptr);
  EXPECT_NE(no_rows.data, nullptr);
}

TEST(ZoImageTest, UnknownTypeCodeGivesARecordWithoutElements) {
  ZoImage image(4, 4, 3, 42, 0);
  EXPECT_EQ(image.elem_size, 0);
  EXPECT_EQ(image.pixel_stride, 0);
  EXPECT_EQ(image.read_elem, nullptr);
  // Starting from 7 shows that ReadPixel writes zeros for an unknown type rather than leaving the
  // buffer as it was.
  float out[3] = {7, 7, 7};
  image.ReadPixel(1, 1, out);
  EXPECT_EQ(out[2], 0.0f);
  image.WritePixel(1, 1, out);  // must not crash
}

TEST(ZoImageTest, SizesThatDoNotFitThrowNoMemory) {
  struct Case {
    int width, height, channels;
    ZoDataType type;
  };
  // A zero dimension does not excuse the other limits: the last case needs no pixel bytes at all,
  // yet 8 x INT_MAX as a pixel stride must still be refused.
  const Case cases[] = {
      {-1, 10, 1, ZoUInt8},           // negative width
      {10, -1, 1, ZoUInt8},           // negative height
      {10, 10, -1, ZoUInt8},          // negative channels
      {INT_MAX, INT_MAX, 8, ZoDouble},  // product beyond the address space
      {1 << 30, 1, 2, ZoUInt8},       // one row of 2^31 bytes: its stride needs more than an int
      {0, 1, INT_MAX, ZoDouble},      // pixel stride past INT_MAX
  };
  for (const Case& c : cases) {
    EXPECT_THROW(ZoImage(c.width, c.height, c.channels, c.type, 0), ZoErr)
        << c.width << " x " << c.height << " x " << c.channels;
  }
}

TEST(CheckedImageBytesTest, ExactProductOrThrow) {
  EXPECT_EQ(CheckedImageBytes(640, 480, 4, 1), 640u * 480u * 4u);
  // 2^16 x 2^16 x 2 x 4 is 2^35, which 32-bit arithmetic would wrap to 0.
  EXPECT_EQ(CheckedImageBytes(65536, 65536, 2, 4), size_t{1} << 35);
  // A zero factor gives 0 even though the other three multiply to about 2^65, beyond 64 bits.
  EXPECT_EQ(CheckedImageBytes(0, INT_MAX, INT_MAX, 8), 0u);
  EXPECT_THROW(CheckedImageBytes(INT_MAX, INT_MAX, INT_MAX, 8), ZoErr);
  EXPECT_THROW(CheckedImageBytes(1, 1, 1, -1), ZoErr);
}

TEST(ZoImageTest, ReadAndWritePixelInEveryType) {
  const float in[3] = {1.0f, -2.0f, 100.5f};
  for (ZoDataType type : {ZoInt16, ZoInt32, ZoFloat, ZoDouble}) {
    ZoImage image(2, 2, 3, type, 1);
    image.WritePixel(1, 0, in);
    float out[3] = {};
    image.ReadPixel(1, 0, out);
    // The integer types cannot keep the half, so 100.5 comes back as 100.
    const float expected_last = type == ZoFloat || type == ZoDouble ? 100.5f : 100.0f;
    EXPECT_EQ(out[0], 1.0f) << "type " << type;
    EXPECT_EQ(out[1], -2.0f) << "type " << type;
    EXPECT_EQ(out[2], expected_last) << "type " << type;
  }
  // Unsigned bytes are tested apart from the loop because -2 cannot make the round trip.
  ZoImage bytes(1, 1, 3, ZoUInt8, 0);
  bytes.WritePixel(0, 0, in);
  EXPECT_EQ(bytes.data[1], 254);  // -2 keeps its low 8 bits
}

TEST_F(AllocationHookTest, NthAllocationFailsOnce) {
  EXPECT_FALSE(AllocationFailureHookOn());  // off until a test switches it on
  // The count includes the failing call itself: with 2, the next allocation succeeds and the one
  // after it throws.
  FailNthAllocationFromNow(2);
  EXPECT_TRUE(AllocationFailureHookOn());
  void* first = AllocateOrThrow(16);
  EXPECT_THROW(AllocateOrThrow(16), ZoErr);
  EXPECT_FALSE(AllocationFailureHookOn());
  void* third = AllocateOrThrow(16);  // the countdown stopped after firing
  FreeMemory(first);
  FreeMemory(third);
}

TEST_F(AllocationHookTest, ZeroTurnsTheHookOff) {
  FailNthAllocationFromNow(1);
  FailNthAllocationFromNow(0);
  EXPECT_FALSE(AllocationFailureHookOn());
  // Were the countdown of 1 still pending, this allocation would throw.
  FreeMemory(AllocateOrThrow(8));
}

TEST_F(AllocationHookTest, ZeroBytesGiveDistinctBlocksAndNullFreesNothing) {
  // Each empty request gets a block of its own, so two owners can free theirs independently.
  void* a = AllocateOrThrow(0);
  void* b = AllocateOrThrow(0);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);
  FreeMemory(a);
  FreeMemory(b);
  FreeMemory(nullptr);
}

TEST_F(AllocationHookTest, ConstructorFailureThrowsAndLeavesNothingBehind) {
  // The record is a temporary here, so the first allocation counted is the one for its pixels.
  FailNthAllocationFromNow(1);
  EXPECT_THROW(ZoImage(8, 8, 1, ZoFloat, 0), ZoErr);
}

TEST_F(AllocationHookTest, HeapRecordsUseTheLibraryAllocator) {
  FailNthAllocationFromNow(1);  // the record itself
  EXPECT_THROW(new ZoImage(8, 8, 1, ZoFloat, 0), ZoErr);
  // Heap creation allocates twice through the counted allocator, record first and pixels second.
  // When the constructor throws, the language releases the record's memory through the matching
  // operator delete.
  FailNthAllocationFromNow(2);  // its pixels: the record's memory is given back
  EXPECT_THROW(new ZoImage(8, 8, 1, ZoFloat, 0), ZoErr);
  // Both countdowns have fired and switched themselves off, so this creation succeeds without
  // resetting the hook.
  ZoImage* image = new ZoImage(8, 8, 1, ZoFloat, 0);
  delete image;
}

}  // namespace
