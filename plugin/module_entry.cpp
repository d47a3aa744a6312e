// The plug-in module's one exported symbol. The host looks the entry up under the
// name `main`; the asm label gives the forwarding function that name without
// declaring a C++ `main`.
#include "host/effect_main.h"

extern "C" __attribute__((visibility("default"))) PF_Err TavrinModuleEntry(
    PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
    PF_LayerDef* output, void* extra) __asm__("main");

extern "C" PF_Err TavrinModuleEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                    PF_ParamDef* params[], PF_LayerDef* output, void* extra) {
  return EffectMain(cmd, in_data, out_data, params, output, extra);
}
