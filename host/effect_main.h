#pragma once

#include "sdk/effect_api.h"

// The effect's entry: answers one host command. The module exports it as `main`.
extern "C" PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                             PF_ParamDef* params[], PF_LayerDef* output, void* extra);

// The PF_InData of the command being handled (written by every EffectMain call).
PF_InData* CurrentHostContext();
