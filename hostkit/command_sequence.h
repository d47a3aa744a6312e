// The commands a host sends around an effect's renders, in order, with `send`
// sending one command and returning the effect's result.
#pragma once

#include "sdk/effect_api.h"

// GLOBAL_SETUP, PARAMS_SETUP, SEQUENCE_SETUP; stops at the first error.
template <typename SendCommand>
PF_Err SendSetup(SendCommand send) {
  for (PF_Cmd cmd : {PF_Cmd_GLOBAL_SETUP, PF_Cmd_PARAMS_SETUP, PF_Cmd_SEQUENCE_SETUP}) {
    const PF_Err result = send(cmd);
    if (result != PF_Err_NONE) return result;
  }
  return PF_Err_NONE;
}

// SEQUENCE_SETDOWN then GLOBAL_SETDOWN; the first error, both always sent.
template <typename SendCommand>
PF_Err SendTeardown(SendCommand send) {
  const PF_Err sequence_result = send(PF_Cmd_SEQUENCE_SETDOWN);
  const PF_Err global_result = send(PF_Cmd_GLOBAL_SETDOWN);
  return sequence_result != PF_Err_NONE ? sequence_result : global_result;
}
