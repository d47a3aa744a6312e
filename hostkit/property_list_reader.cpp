/*
 * Walks a property list held in memory and extracts the name of the entry point for one processor.
 * After the prefix and header come the properties, each a header followed by data padded to four
 * bytes. Every offset is checked against the resource size before it is read, and any failure
 * comes back as text in the result instead of an exception.
 */
#include "hostkit/property_list_reader.h"

#include <cstring>

namespace {

// Little-endian reads at checked offsets.
class ResourceBytes {
 public:
  ResourceBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Written as a subtraction because offset + count could wrap. With size 10, offset 8 and count
  // 4, the test is 4 <= 2, so it fails.
  bool Has(size_t offset, size_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }
  // The readers do no checking themselves; callers must have passed Has for the range.
  uint16_t U16(size_t offset) const {
    return static_cast<uint16_t>(data_[offset] | (data_[offset + 1] << 8));
  }
  uint32_t U32(size_t offset) const {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | data_[offset + static_cast<size_t>(i)];
    return value;
  }
  const uint8_t* At(size_t offset) const { return data_ + offset; }

 private:
  const uint8_t* data_;
  size_t size_;
};

struct Property {
  uint32_t vendor;
  uint32_t key;
  // Counted from the start of the resource, prefix included.
  size_t data_offset;
  size_t length;
};

EntryPointLookup Failure(const std::string& what) { return {std::string(), what}; }

// The text of an entry property: zero-terminated within its data, not empty.
EntryPointLookup EntryName(const ResourceBytes& bytes, const Property& property) {
  // The search stays within the property's length, and text after the first zero is ignored.
  const void* end = std::memchr(bytes.At(property.data_offset), 0, property.length);
  if (end == nullptr) return Failure("its entry point name has no terminating zero");
  const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(end) -
                                            bytes.At(property.data_offset));
  if (length == 0) return Failure("its entry point name is empty");
  return {std::string(reinterpret_cast<const char*>(bytes.At(property.data_offset)), length),
          std::string()};
}

}  // namespace

EntryPointLookup FindEntryPointName(const uint8_t* resource, size_t size, EntryProcessor processor) {
  const ResourceBytes bytes(resource, size);
  constexpr size_t kPrefixSize = 2;
  if (!bytes.Has(0, kPrefixSize + kPropertyListHeaderSize)) return Failure("the list is truncated");
  if (bytes.U16(0) != kPropertyListResourcePrefix) return Failure("the list does not start with 1");
  // The count is not trusted: the loop stops with a failure at the first property that does not
  // fit.
  const uint32_t count = bytes.U32(kPrefixSize + 4);
  size_t offset = kPrefixSize + kPropertyListHeaderSize;
  const uint32_t entry_key = EntryPointPropertyKey(processor);
  bool is_effect = false;
  // This failure stands unless a matching key replaces it.
  EntryPointLookup entry = Failure("it names no entry point for this processor");
  for (uint32_t i = 0; i < count; ++i) {
    if (!bytes.Has(offset, kPropertyHeaderSize)) return Failure("the list is truncated");
    const Property property{bytes.U32(offset), bytes.U32(offset + 4), offset + kPropertyHeaderSize,
                            bytes.U32(offset + 12)};
    // Rounds up to a multiple of four: length 5 gives 8, length 8 stays 8.
    const size_t padded = property.length + (4 - property.length % 4) % 4;
    // The plain length is tested too because padded can wrap where size_t has 32 bits: 0xFFFFFFFD
    // + 3 becomes 0.
    if (!bytes.Has(property.data_offset, property.length) || !bytes.Has(property.data_offset, padded))
      return Failure("a property runs past the end of the list");
    if (property.vendor == kPropertyVendorCode) {
      if (property.key == kKindPropertyKey)
        is_effect = property.length == 4 && bytes.U32(property.data_offset) == kEffectKind;
      // No early return, since the kind property may come later; if the key repeats, the last one
      // decides, even when its name is unusable.
      if (property.key == entry_key) entry = EntryName(bytes, property);
    }
    offset = property.data_offset + padded;
  }
  // A wrong or absent kind takes precedence over whatever the entry look-up found.
  if (!is_effect) return Failure("it does not describe an effect");
  return entry;
}
