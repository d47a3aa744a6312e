// Placeholder render until the render driver lands: leaves the output untouched.
#include "host/render.h"

PF_Err Render(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*) { return PF_Err_NONE; }
