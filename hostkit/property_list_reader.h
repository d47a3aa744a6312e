// Reads a module's plug-in property list as a host does before it calls the
// module: the list must describe an effect and name the entry point for the
// host's processor. The bytes come from the module, so every length is checked
// against the resource's size before it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sdk/property_list.h"

struct EntryPointLookup {
  std::string name;   // the entry point's name; empty on failure
  std::string error;  // what is wrong with the list; empty on success
};

// `resource` holds the list as a Windows resource does (the 16-bit value 1, then
// the list). The name is the zero-terminated text of the `processor`'s entry
// property; the 'kind' property must say effect.
EntryPointLookup FindEntryPointName(const uint8_t* resource, size_t size, EntryProcessor processor);

// The processor this program runs on.
constexpr EntryProcessor kHostProcessor =
    sizeof(void*) == 8 ? EntryProcessor::kX64 : EntryProcessor::kX86;
