/*
 * Commands here leave state for later ones: worker threads, a sequence cache, or a cleared flag in
 * it that lets the next render skip measuring the flow.
 */
#include "host/commands.h"

#include "host/sequence_cache.h"
#include "image/worker_threads.h"
#include "resources/effect_identity.h"

PF_Err WriteAboutText(PF_InData* in_data, PF_OutData* out_data) {
  in_data->utils->ansi.sprintf(out_data->return_msg, kAboutFormat, kEffectName,
                               kEffectVersionMajor, kEffectVersionMinor, kEffectDescription);
  return PF_Err_NONE;
}

PF_Err SetUpGlobals(PF_OutData* out_data) {
  out_data->my_version = kEffectVersion;
  out_data->out_flags |= kGlobalOutFlags;
  // Balanced by StopWorkerThreads in PF_Cmd_GLOBAL_SETDOWN.
  StartWorkerThreads();
  return PF_Err_NONE;
}

PF_Err ResetUpSequence(PF_InData* in_data, PF_OutData* out_data) {
  if (in_data->sequence_data != nullptr) return PF_Err_NONE;
  return CreateSequenceCache(in_data, out_data);
}

PF_Err NoteParameterChange(PF_InData* in_data) {
  PF_Handle handle = in_data->sequence_data;
  if (handle == nullptr) return PF_Err_NONE;
  auto* cache = static_cast<SequenceCache*>(*handle);
  // Permits reuse only: the render sets this back to 1 if the stored field's time, time step or
  // plan differs.
  if (cache != nullptr) cache->recompute_flow = 0;
  return PF_Err_NONE;
}
