// Decodes the plug-in property list byte by byte and checks every property.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "resources/plugin_properties.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the list's little-endian layout, failing the test on a short read.
class ListReader {
 public:
  // The bytes are borrowed, not copied, so they must outlive the reader.
  ListReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint32_t U32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
    return value;
  }
  // The two reads are separate statements because the operands of | have no fixed evaluation
  // order, and the low byte must be consumed first.
  uint16_t U16() {
    const uint8_t low = Byte();
    const uint8_t high = Byte();
    return static_cast<uint16_t>(low | (high << 8));
  }
  Bytes Take(size_t count) {
    Bytes out;
    for (size_t i = 0; i < count; ++i) out.push_back(Byte());
    return out;
  }
  size_t position() const { return position_; }

 private:
  // Past the end this records a failure without stopping the test, returns 0 and leaves the
  // position alone. U32, U16 and Take therefore still return full-size values after a short read.
  uint8_t Byte() {
    if (position_ >= size_) {
      ADD_FAILURE() << "read past the end of the property list";
      return 0;
    }
    return data_[position_++];
  }

  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// The first character lands in the top byte, so "kind" gives 0x6B696E64. Going through uint8_t
// keeps a negative char from spreading its sign into the higher bytes. The text needs at least
// four characters.
uint32_t Code(const char* text) {
  return (uint32_t{static_cast<uint8_t>(text[0])} << 24) |
         (uint32_t{static_cast<uint8_t>(text[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(text[2])} << 8) | uint32_t{static_cast<uint8_t>(text[3])};
}

Bytes LittleEndian32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// The leading count byte covers the text and `counted_zeros`, but not itself. "Tavrin Motion Blur
// " has 19 characters, so with 4 zeros the count is 23 and the result 24 bytes long. The sum must
// stay within 255 to fit that byte.
Bytes Pascal(const std::string& text, size_t counted_zeros) {
  Bytes out(1 + text.size() + counted_zeros, 0);
  out[0] = static_cast<uint8_t>(text.size() + counted_zeros);
  for (size_t i = 0; i < text.size(); ++i) out[1 + i] = static_cast<uint8_t>(text[i]);
  return out;
}

// `data` excludes the padding that follows it in the list, since the stored length does not count
// padding either.
struct ExpectedProperty {
  const char* key;
  Bytes data;
};

// `entry_key`: 'wx86' for 32-bit Windows (and the list of every other build),
// '8664' for 64-bit Windows.
std::vector<ExpectedProperty> ExpectedProperties(const char* entry_key) {
  return {
      {"kind", LittleEndian32(Code("eFKT"))},
      {"name", Pascal("Tavrin Motion Blur ", 4)},
      {"catg", Pascal("Corvane Plug-ins", 0)},
      {entry_key, {'m', 'a', 'i', 'n', 0, 0, 0, 0}},
      {"ePVR", {2, 0, 2, 0}},
      {"eSVR", {12, 0, 2, 0}},
      {"eVER", {0x00, 0x80, 0x09, 0x00}},
      {"eINF", {0, 0}},
      {"eGLO", {0x12, 0, 0, 0}},
      {"eMNA", Pascal("Velt Motion Blur ", 4)},
      {"aeFL", {0, 0, 0, 0}},
  };
}

// The reader must stand at the list's version field, after any prefix. `end` is a position from
// the start of the reader's data, so it includes that prefix. A failed ASSERT leaves only this
// function, not the calling test.
void ExpectPropertyList(ListReader& reader, size_t end, const char* entry_key = "wx86") {
  EXPECT_EQ(reader.U32(), 0u) << "list version";
  const std::vector<ExpectedProperty> expected = ExpectedProperties(entry_key);
  ASSERT_EQ(reader.U32(), expected.size()) << "property count";
  for (const ExpectedProperty& property : expected) {
    SCOPED_TRACE(property.key);
    EXPECT_EQ(reader.U32(), 0x3842494Du) << "vendor '8BIM'";
    EXPECT_EQ(reader.U32(), Code(property.key));
    EXPECT_EQ(reader.U32(), 0u) << "property id";
    const uint32_t length = reader.U32();
    // This stops before Take, so a damaged length cannot drive a huge read, and later properties
    // are not checked from a wrong position.
    ASSERT_EQ(length, property.data.size());
    EXPECT_EQ(reader.Take(length), property.data);
    // Data is padded to a multiple of four: 17 bytes take 3 zeros and 2 bytes take 2. The outer %
    // 4 turns the 4 that a length of 24 would give into 0.
    EXPECT_EQ(reader.Take((4 - length % 4) % 4), Bytes((4 - length % 4) % 4, 0)) << "padding";
  }
  EXPECT_EQ(reader.position(), end) << "nothing after the last property";
}

TEST(PluginPropertyList, HoldsTheElevenPropertiesInOrder) {
  ListReader reader(kPluginPropertyList.data(), kPluginPropertyList.size());
  ExpectPropertyList(reader, kPluginPropertyList.size());
}

TEST(PluginPropertyList, WindowsResourceIsTheListAfterTheValueOne) {
  ListReader reader(kPluginPropertyListWindows.data(), kPluginPropertyListWindows.size());
  EXPECT_EQ(reader.U16(), 1);
  ExpectPropertyList(reader, kPluginPropertyListWindows.size());
}

TEST(PluginPropertyList, The64BitWindowsResourceNamesTheEntryIn8664) {
  ListReader reader(kPluginPropertyListWindows64.data(), kPluginPropertyListWindows64.size());
  EXPECT_EQ(reader.U16(), 1);
  ExpectPropertyList(reader, kPluginPropertyListWindows64.size(), "8664");
  // Only the entry property's key differs: 'wx86' (little-endian "68xw") becomes
  // '8664' ("4668") at bytes 110 to 113.
  for (size_t i = 0; i < kPluginPropertyListWindows.size(); ++i) {
    // The key's place follows from the layout: 2 prefix bytes, 8 of version and count, then 20 +
    // 40 + 36 for the first three properties put the entry property at 106, and its key follows
    // the 4-byte vendor code.
    if (kPluginPropertyListWindows[i] == kPluginPropertyListWindows64[i]) continue;
    EXPECT_TRUE(i >= 110 && i < 114) << "byte " << i << ": " << int{kPluginPropertyListWindows[i]}
                                     << " against " << int{kPluginPropertyListWindows64[i]};
  }
  // Comparing addresses shows that the function returns the arrays themselves, not equal copies.
  EXPECT_EQ(&WindowsPropertyList(EntryProcessor::kX86), &kPluginPropertyListWindows);
  EXPECT_EQ(&WindowsPropertyList(EntryProcessor::kX64), &kPluginPropertyListWindows64);
}

TEST(PluginPropertyList, FourCharacterCodesAreStoredAsLittleEndianNumbers) {
  // '8BIM' = 0x3842494D, so the vendor code reads "MIB8" in memory.
  const std::string vendor(reinterpret_cast<const char*>(kPluginPropertyList.data()) + 8, 4);
  EXPECT_EQ(vendor, "MIB8");
  EXPECT_STREQ(kPropertyListResourceType, "PIPL");
  EXPECT_EQ(kPropertyListResourceId, 16000);
  EXPECT_EQ(kPropertyListResourceLanguage, 1033);
}

}  // namespace
