// The property list's contents, one property a line, written into bytes at
// compile time.
#include "resources/plugin_properties.h"

#include "host/effect_identity.h"
#include "resources/property_list_writer.h"

namespace {

using property_list::Writer;

constexpr uint16_t kWindowsResourcePrefix = 1;

template <size_t Capacity>
constexpr Writer<Capacity> WritePluginProperties(bool windows) {
  Writer<Capacity> out;
  if (windows) out.U16(kWindowsResourcePrefix);
  out.U32(0);  // list version
  out.U32(kPluginPropertyCount);
  out.Property("kind", [](auto& d) { d.Code("eFKT"); });
  out.Property("name", [](auto& d) { d.PascalString("Tavrin Motion Blur ", 4); });
  out.Property("catg", [](auto& d) { d.PascalString("Corvane Plug-ins"); });
  out.Property("wx86", [](auto& d) { d.CString("main", 8); });
  out.Property("ePVR", [](auto& d) { d.U16(2); d.U16(2); });    // property list version
  out.Property("eSVR", [](auto& d) { d.U16(12); d.U16(2); });   // effect interface version
  out.Property("eVER", [](auto& d) { d.U32(kEffectVersion); });
  out.Property("eINF", [](auto& d) { d.U16(0); });
  out.Property("eGLO", [](auto& d) { d.U32(static_cast<uint32_t>(kGlobalOutFlags)); });
  out.Property("eMNA", [](auto& d) { d.PascalString("Velt Motion Blur ", 4); });
  out.Property("aeFL", [](auto& d) { d.U32(0); });
  return out;
}

template <size_t Size>
constexpr std::array<uint8_t, Size> BuildPropertyList(bool windows) {
  return WritePluginProperties<Size>(windows).bytes();
}

static_assert(WritePluginProperties<0>(false).size() == kPluginPropertyListSize,
              "kPluginPropertyListSize must match the properties");

}  // namespace

const std::array<uint8_t, kPluginPropertyListSize> kPluginPropertyList =
    BuildPropertyList<kPluginPropertyListSize>(false);
const std::array<uint8_t, kPluginPropertyListSize + 2> kPluginPropertyListWindows =
    BuildPropertyList<kPluginPropertyListSize + 2>(true);
