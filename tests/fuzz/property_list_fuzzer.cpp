// Fuzzes the host kit's reader of a module's property list with whole resources:
// for either processor it either names an entry point or says what is wrong,
// never both, and never reads outside the resource. A name it gives is text of
// the resource, without its terminating zero.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "hostkit/property_list_reader.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "property_list_fuzzer: %s\n", what);
  std::abort();
}

void CheckLookup(const uint8_t* resource, size_t size, EntryProcessor processor) {
  const EntryPointLookup found = FindEntryPointName(resource, size, processor);
  if (found.name.empty() == found.error.empty()) Fail("not exactly one of a name and an error");
  if (found.name.empty()) return;
  if (found.name.find('\0') != std::string::npos) Fail("the name holds a zero");
  const uint8_t* end = resource + size;
  const auto* name = reinterpret_cast<const uint8_t*>(found.name.data());
  if (std::search(resource, end, name, name + found.name.size()) == end) {
    Fail("the name is not in the resource");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The bytes in a buffer of exactly their size, so reading past them is caught.
  std::unique_ptr<uint8_t[]> resource(new uint8_t[size]);
  if (size > 0) std::memcpy(resource.get(), data, size);
  CheckLookup(resource.get(), size, EntryProcessor::kX86);
  CheckLookup(resource.get(), size, EntryProcessor::kX64);
  return 0;
}
