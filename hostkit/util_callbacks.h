// The utility callbacks a host puts into PF_InData: memory handles and ANSI text.
// They get no context, so the handle callbacks reach the host whose command runs
// on this thread through `Host::Current()` (null: no host, no handle).
#pragma once

#include "sdk/effect_api.h"

// The ANSI sprintf writes into PF_OutData.return_msg-sized buffers; it is bounded
// to that size, so a long text is cut, never written past the buffer.
int AnsiSprintf(char* buffer, const char* format, ...);
char* AnsiStrcpy(char* destination, const char* source);

// `Host` has a static Current() and a handles() HandleRegistry.
template <typename Host>
PF_UtilCallbacks UtilCallbacksFor() {
  PF_UtilCallbacks utils{};
  utils.host_new_handle = [](uint64_t size) -> PF_Handle {
    Host* host = Host::Current();
    return host ? host->handles().New(size) : nullptr;
  };
  utils.host_lock_handle = [](PF_Handle handle) -> void* {
    Host* host = Host::Current();
    return host ? host->handles().Lock(handle) : nullptr;
  };
  utils.host_unlock_handle = [](PF_Handle handle) {
    if (Host* host = Host::Current()) host->handles().Unlock(handle);
  };
  utils.host_dispose_handle = [](PF_Handle handle) {
    if (Host* host = Host::Current()) host->handles().Dispose(handle);
  };
  utils.ansi.sprintf = AnsiSprintf;
  utils.ansi.strcpy = AnsiStrcpy;
  return utils;
}
