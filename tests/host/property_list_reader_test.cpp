// The host kit reads a module's property list as a host does: the entry point
// for its processor, from a list that must describe an effect. The bytes are
// the module's, so damaged lists are refused without reading past them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hostkit/property_list_reader.h"
#include "resources/plugin_properties.h"

namespace {

using Bytes = std::vector<uint8_t>;

template <size_t N>
Bytes CopyOf(const std::array<uint8_t, N>& list) {
  return Bytes(list.begin(), list.end());
}

EntryPointLookup Lookup(const Bytes& bytes, EntryProcessor processor) {
  // An exact-size heap copy, so that a read past the end shows under ASan.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
  if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
  return FindEntryPointName(exact.get(), bytes.size(), processor);
}

void SetU32(Bytes& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Offsets in the Windows resource (2 bytes of prefix, then the list).
constexpr size_t kCountOffset = 6;
constexpr size_t kKindDataOffset = 10 + 16;
constexpr size_t kEntryPropertyOffset = 10 + 20 + 40 + 36;  // after kind, name, catg
constexpr size_t kEntryKeyOffset = kEntryPropertyOffset + 4;
constexpr size_t kEntryLengthOffset = kEntryPropertyOffset + 12;
constexpr size_t kEntryDataOffset = kEntryPropertyOffset + 16;

TEST(PropertyListReader, FindsMainForTheProcessorOfEachList) {
  const EntryPointLookup x86 = Lookup(CopyOf(kPluginPropertyListWindows), EntryProcessor::kX86);
  EXPECT_EQ(x86.name, "main") << x86.error;
  const EntryPointLookup x64 = Lookup(CopyOf(kPluginPropertyListWindows64), EntryProcessor::kX64);
  EXPECT_EQ(x64.name, "main") << x64.error;
  // A host for one processor finds no entry in a module for the other.
  for (const EntryPointLookup& wrong :
       {Lookup(CopyOf(kPluginPropertyListWindows), EntryProcessor::kX64),
        Lookup(CopyOf(kPluginPropertyListWindows64), EntryProcessor::kX86)}) {
    EXPECT_TRUE(wrong.name.empty());
    EXPECT_NE(wrong.error.find("no entry point for this processor"), std::string::npos) << wrong.error;
  }
}

TEST(PropertyListReader, RefusesDamagedLists) {
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
    const char* error;
  };
  const Case cases[] = {
      {"prefix not 1", [](Bytes& b) { b[0] = 2; }, "does not start with 1"},
      {"not an effect", [](Bytes& b) { SetU32(b, kKindDataOffset, FourCharCode("8BIF")); },
       "does not describe an effect"},
      {"more properties than bytes", [](Bytes& b) { SetU32(b, kCountOffset, 0xFFFFFFFFu); },
       "truncated"},
      {"entry length past the end", [](Bytes& b) { SetU32(b, kEntryLengthOffset, 0xFFFFFFF0u); },
       "past the end"},
      {"entry name without a zero", [](Bytes& b) { std::memset(&b[kEntryDataOffset], 'x', 8); },
       "no terminating zero"},
      {"empty entry name", [](Bytes& b) { b[kEntryDataOffset] = 0; }, "empty"},
      {"no entry property", [](Bytes& b) { SetU32(b, kEntryKeyOffset, FourCharCode("wx64")); },
       "no entry point"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = CopyOf(kPluginPropertyListWindows);
    c.damage(bytes);
    const EntryPointLookup lookup = Lookup(bytes, EntryProcessor::kX86);
    EXPECT_TRUE(lookup.name.empty()) << lookup.name;
    EXPECT_NE(lookup.error.find(c.error), std::string::npos) << lookup.error;
  }
}

TEST(PropertyListReader, RefusesEveryTruncationWithoutReadingPastIt) {
  const Bytes whole = CopyOf(kPluginPropertyListWindows);
  for (size_t size = 0; size < whole.size(); ++size) {
    const EntryPointLookup lookup =
        Lookup(Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(size)), EntryProcessor::kX86);
    EXPECT_FALSE(lookup.error.empty()) << size << " bytes";
  }
}

}  // namespace
