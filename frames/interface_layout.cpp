/*
 * Builds the size listing as one string, a line per type in a fixed order.
 */
#include "frames/interface_layout.h"

#include "sdk/effect_api.h"

// `#type` keeps the spelling given, so void* yields "void* 8" on a 64-bit build. The leading
// std::string makes each + a string join.
#define TAVRIN_SIZE_LINE(type) (std::string(#type " ") + std::to_string(sizeof(type)) + "\n")

std::string InterfaceLayout() {
  return TAVRIN_SIZE_LINE(void*) + TAVRIN_SIZE_LINE(long) + TAVRIN_SIZE_LINE(PF_Pixel) +
         TAVRIN_SIZE_LINE(PF_LayerDef) + TAVRIN_SIZE_LINE(PF_FixedSliderDef) +
         TAVRIN_SIZE_LINE(PF_ParamDef) + TAVRIN_SIZE_LINE(PF_InteractCallbacks) +
         TAVRIN_SIZE_LINE(PF_ANSICallbacks) + TAVRIN_SIZE_LINE(PF_UtilCallbacks) +
         TAVRIN_SIZE_LINE(PF_SpecVersion) + TAVRIN_SIZE_LINE(PF_InData) +
         TAVRIN_SIZE_LINE(PF_OutData);
}
