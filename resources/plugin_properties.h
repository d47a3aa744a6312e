// The effect's plug-in property list (PiPL): how the host finds, names and loads
// the effect. Stored as the resource of type "PIPL", id 16000, language 1033
// (U.S. English).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr char kPropertyListResourceType[] = "PIPL";
constexpr int32_t kPropertyListResourceId = 16000;
constexpr int32_t kPropertyListResourceLanguage = 1033;

constexpr uint32_t kPluginPropertyCount = 11;
constexpr size_t kPluginPropertyListSize = 288;

// The property list in the host's published layout.
extern const std::array<uint8_t, kPluginPropertyListSize> kPluginPropertyList;
// The same as the Windows resource holds it: the 16-bit value 1, then the list.
extern const std::array<uint8_t, kPluginPropertyListSize + 2> kPluginPropertyListWindows;
