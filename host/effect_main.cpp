#include "host/effect_main.h"

namespace {
PF_InData* g_current_host_context = nullptr;
}

PF_InData* CurrentHostContext() { return g_current_host_context; }

extern "C" PF_Err EffectMain(PF_Cmd, PF_InData* in_data, PF_OutData*, PF_ParamDef*[], PF_LayerDef*,
                             void*) {
  g_current_host_context = in_data;
  return PF_Err_NONE;
}
