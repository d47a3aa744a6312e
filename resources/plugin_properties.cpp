// The property list's contents, one property a line, written into bytes at
// compile time.
#include "resources/plugin_properties.h"

#include "resources/effect_identity.h"
#include "resources/property_list_writer.h"

namespace {

using property_list::Writer;

// The list, as a Windows resource (opened by the 16-bit value 1) or not, naming
// the entry point in the property of `processor`.
template <size_t Capacity>
constexpr Writer<Capacity> WritePluginProperties(bool windows, EntryProcessor processor) {
  Writer<Capacity> out;
  if (windows) out.U16(kPropertyListResourcePrefix);
  out.U32(0);  // list version
  // The count goes out ahead of the properties, so adding or removing one below means changing
  // kPluginPropertyCount as well as the size constant.
  out.U32(kPluginPropertyCount);
  // Property runs each lambda twice, first on a counting Writer<0> and then on this writer, hence
  // `auto&`; both runs must write the same number of bytes.
  out.Property(kKindPropertyKey, [](auto& d) { d.U32(kEffectKind); });
  // The length byte is 23 (19 characters and 4 zeros), so the data takes 24 bytes and needs no
  // padding.
  out.Property("name", [](auto& d) { d.PascalString("Tavrin Motion Blur ", 4); });
  out.Property("catg", [](auto& d) { d.PascalString("Corvane Plug-ins"); });
  out.Property(EntryPointPropertyKey(processor), [](auto& d) { d.CString("main", 8); });
  out.Property("ePVR", [](auto& d) { d.U16(2); d.U16(2); });    // property list version
  out.Property("eSVR", [](auto& d) { d.U16(12); d.U16(2); });   // effect interface version
  out.Property("eVER", [](auto& d) { d.U32(kEffectVersion); });
  // The length field says 2, and two zeros of padding follow.
  out.Property("eINF", [](auto& d) { d.U16(0); });
  out.Property("eGLO", [](auto& d) { d.U32(static_cast<uint32_t>(kGlobalOutFlags)); });
  out.Property("eMNA", [](auto& d) { d.PascalString("Velt Motion Blur ", 4); });
  out.Property("aeFL", [](auto& d) { d.U32(0); });
  return out;
}

template <size_t Size>
constexpr std::array<uint8_t, Size> BuildPropertyList(bool windows, EntryProcessor processor) {
  return WritePluginProperties<Size>(windows, processor).bytes();
}

// Capacity 0 counts without storing: 8 bytes of list header, 11 property headers of 16 and 104 of
// padded data make 288. Either processor's key takes four bytes, so one check covers both.
static_assert(WritePluginProperties<0>(false, EntryProcessor::kX86).size() ==
                  kPluginPropertyListSize,
              "kPluginPropertyListSize must match the properties");

}  // namespace

const std::array<uint8_t, kPluginPropertyListSize> kPluginPropertyList =
    BuildPropertyList<kPluginPropertyListSize>(false, EntryProcessor::kX86);
// The 2 extra bytes hold the prefix. Padding depends on each property's data length, not its
// position, so the list behind the prefix is unchanged.
const std::array<uint8_t, kPluginPropertyListSize + 2> kPluginPropertyListWindows =
    BuildPropertyList<kPluginPropertyListSize + 2>(true, EntryProcessor::kX86);
const std::array<uint8_t, kPluginPropertyListSize + 2> kPluginPropertyListWindows64 =
    BuildPropertyList<kPluginPropertyListSize + 2>(true, EntryProcessor::kX64);

const std::array<uint8_t, kPluginPropertyListSize + 2>& WindowsPropertyList(
    EntryProcessor processor) {
  return processor == EntryProcessor::kX64 ? kPluginPropertyListWindows64
                                           : kPluginPropertyListWindows;
}
