#include "host/effect_main.h"

#include <cstdint>

#include "effect/effect_lock.h"
#include "host/commands.h"
#include "host/render.h"
#include "host/sequence_cache.h"
#include "image/worker_threads.h"
#include "resources/plugin_properties.h"

namespace {

PF_InData* g_current_host_context = nullptr;

// The module carries its property list: this reference makes the linker take the
// list into every binary that holds the entry point (it stays unexported).
[[gnu::used]] const void* const kCarriedPropertyList = &kPluginPropertyListWindows;

}  // namespace

PF_InData* CurrentHostContext() { return g_current_host_context; }

extern "C" PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                             PF_ParamDef* params[], PF_LayerDef* output, void*) {
  // The host context, the progress hooks and the scratch pool are process-wide:
  // one command at a time, whichever thread calls. The motion session's own
  // entries inside the command find the lock held here.
  const EffectEntry entry;
  g_current_host_context = in_data;
  // Compared unsigned: a negative selector is an unknown one above the last.
  switch (static_cast<uint32_t>(cmd)) {
    case PF_Cmd_ABOUT:
      return WriteAboutText(in_data, out_data);
    case PF_Cmd_GLOBAL_SETUP:
      return SetUpGlobals(out_data);
    case PF_Cmd_PARAMS_SETUP:
      return SetUpParameters(in_data, out_data);
    case PF_Cmd_SEQUENCE_SETUP:
      return CreateSequenceCache(in_data, out_data);
    case PF_Cmd_SEQUENCE_RESETUP:
      return ResetUpSequence(in_data, out_data);
    case PF_Cmd_SEQUENCE_FLATTEN:
      // The cache holds pointers and is cheap to rebuild: its flat form is none.
    case PF_Cmd_SEQUENCE_SETDOWN:
      return ReleaseSequenceCache(in_data, out_data);
    case PF_Cmd_RENDER:
      return Render(in_data, out_data, params, output);
    case PF_Cmd_USER_CHANGED_PARAM:
      return NoteParameterChange(in_data);
    case PF_Cmd_GLOBAL_SETDOWN:
      StopWorkerThreads();  // none may outlive the module
      return PF_Err_NONE;
    default:
      // DO_DIALOG, FRAME_SETUP, FRAME_SETDOWN, unused and unknown
      // selectors: nothing to do.
      return PF_Err_NONE;
  }
}
