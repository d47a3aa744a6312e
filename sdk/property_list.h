// The host's plug-in property list (PiPL) format as both sides see it: the module
// writes the list, the host finds it among the module's resources and reads it.
// The layout: 32-bit version, 32-bit property count, then per property the vendor
// code, the key, a 32-bit id, the 32-bit data length and the data padded with
// zeros to a multiple of four bytes (the length does not count the padding).
// Integers and four-character codes (stored as 32-bit numbers, first character
// highest) are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// Where a Windows module keeps the list.
constexpr char kPropertyListResourceType[] = "PIPL";
constexpr int32_t kPropertyListResourceId = 16000;
constexpr int32_t kPropertyListResourceLanguage = 1033;  // U.S. English
// A Windows resource holds the 16-bit value 1, then the list.
constexpr uint16_t kPropertyListResourcePrefix = 1;

constexpr size_t kPropertyListHeaderSize = 8;  // version, count
constexpr size_t kPropertyHeaderSize = 16;     // vendor, key, id, length

// 'ABCD' as the host's 32-bit number: 'A' in the highest byte.
constexpr uint32_t FourCharCode(const char (&code)[5]) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

constexpr uint32_t kPropertyVendorCode = FourCharCode("8BIM");
constexpr uint32_t kKindPropertyKey = FourCharCode("kind");
constexpr uint32_t kEffectKind = FourCharCode("eFKT");

// The property that names the entry point, one per processor: the host calls the
// function of that name in a module for its own processor.
enum class EntryProcessor { kX86, kX64 };
constexpr uint32_t EntryPointPropertyKey(EntryProcessor processor) {
  return processor == EntryProcessor::kX64 ? FourCharCode("8664") : FourCharCode("wx86");
}
