// What the simulated host records of the calls an effect makes into it, for tests
// and diagnostics.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/effect_api.h"

// One call of checkout_param, as asked.
struct CheckoutRecord {
  int32_t instance;  // the effect instance that asked
  int32_t index;     // parameter index
  int32_t what_time;
  int32_t time_step;
  uint32_t time_scale;
  PF_Err result;          // what the host answered
  const void* data;       // the frame address handed out (null: no frame or failure)
};

// One call of the progress callback.
struct ProgressRecord {
  int32_t current;
  int32_t total;
};

// One command sent to the effect, with the PF_OutData it left.
struct CommandRecord {
  int32_t instance;
  PF_Cmd cmd;
  PF_Err result;
  PF_OutData out_data;
};

// One parameter registered with add_param.
struct AddParamRecord {
  int32_t index;  // the index the effect passed (-1: append)
  PF_ParamDef def;
};
