// The plug-in module's one exported symbol. The host looks the entry up under the
// name `main`. On Linux the asm label gives the forwarding function that name
// without declaring a C++ `main`; on Windows the module definition file
// (plugin/windows/exports.def) exports it as `main`, the name that the property
// list's entry property gives.
#include "host/effect_main.h"

#ifdef _WIN32
extern "C" PF_Err PF_CDECL TavrinModuleEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                             PF_ParamDef* params[], PF_LayerDef* output,
                                             void* extra);
#else
extern "C" __attribute__((visibility("default"))) PF_Err TavrinModuleEntry(
    PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
    PF_LayerDef* output, void* extra) __asm__("main");
#endif

extern "C" PF_Err PF_CDECL TavrinModuleEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                             PF_ParamDef* params[], PF_LayerDef* output,
                                             void* extra) {
  return EffectMain(cmd, in_data, out_data, params, output, extra);
}
