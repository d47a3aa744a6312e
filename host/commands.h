// The host commands that are answered without rendering.
#pragma once

#include "sdk/effect_api.h"

// PF_Cmd_ABOUT: the effect's name, version and description in return_msg.
PF_Err WriteAboutText(PF_InData* in_data, PF_OutData* out_data);

// PF_Cmd_GLOBAL_SETUP: the effect's version and global flags (added to the
// flags the host already set).
PF_Err SetUpGlobals(PF_OutData* out_data);

// PF_Cmd_PARAMS_SETUP: registers "Amount of Blur" and "Get Motion From Layer".
// An error of add_param is returned at once and num_params is then left alone.
PF_Err SetUpParameters(PF_InData* in_data, PF_OutData* out_data);

// PF_Cmd_SEQUENCE_RESETUP: keeps existing sequence data, else makes a new cache.
PF_Err ResetUpSequence(PF_InData* in_data, PF_OutData* out_data);

// PF_Cmd_USER_CHANGED_PARAM: only "Amount of Blur" is supervised, so the flow of
// the current time stays valid and the next render may reuse it.
PF_Err NoteParameterChange(PF_InData* in_data);
