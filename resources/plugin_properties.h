// The effect's plug-in property list (PiPL): how the host finds, names and loads
// the effect. Stored as the resource of type "PIPL", id 16000, language 1033
// (U.S. English).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sdk/property_list.h"

constexpr uint32_t kPluginPropertyCount = 11;
constexpr size_t kPluginPropertyListSize = 288;

// The property list in the host's published layout, naming the entry point in
// the 32-bit property 'wx86'.
extern const std::array<uint8_t, kPluginPropertyListSize> kPluginPropertyList;
// The same as the 32-bit Windows resource holds it: the 16-bit value 1, then the
// list.
extern const std::array<uint8_t, kPluginPropertyListSize + 2> kPluginPropertyListWindows;
// The 64-bit Windows resource: the same, but the entry point is named in the
// 64-bit property '8664' in place of 'wx86'.
extern const std::array<uint8_t, kPluginPropertyListSize + 2> kPluginPropertyListWindows64;

// The Windows resource of a module for `processor`.
const std::array<uint8_t, kPluginPropertyListSize + 2>& WindowsPropertyList(
    EntryProcessor processor);
