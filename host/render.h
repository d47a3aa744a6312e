#pragma once

#include "sdk/effect_api.h"

// Renders one output frame: flow between the motion layer's current and previous
// frames, then the input blurred along it.
PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
              PF_LayerDef* output);
