#include "harness/host_callbacks.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

thread_local SimulatedHost* g_current_host = nullptr;

// The ANSI sprintf writes into PF_OutData.return_msg-sized buffers; it is bounded
// to that size so a long text is cut, never written past the buffer.
constexpr size_t kAnsiBufferSize = PF_MAX_EFFECT_MSG_LEN + 1;

int AnsiSprintf(char* buffer, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(buffer, kAnsiBufferSize, format, arguments);
  va_end(arguments);
  return written;
}

char* AnsiStrcpy(char* destination, const char* source) {
  return std::strcpy(destination, source);
}

PF_Handle NewHandle(uint64_t size) {
  SimulatedHost* host = SimulatedHost::Current();
  return host ? host->handles().New(size) : nullptr;
}

void* LockHandle(PF_Handle handle) {
  SimulatedHost* host = SimulatedHost::Current();
  return host ? host->handles().Lock(handle) : nullptr;
}

void UnlockHandle(PF_Handle handle) {
  if (SimulatedHost* host = SimulatedHost::Current()) host->handles().Unlock(handle);
}

void DisposeHandle(PF_Handle handle) {
  if (SimulatedHost* host = SimulatedHost::Current()) host->handles().Dispose(handle);
}

}  // namespace

SimulatedHost* SimulatedHost::Current() { return g_current_host; }

SimulatedHost::CallbackTable::CurrentHostGuard::CurrentHostGuard(SimulatedHost* host)
    : previous_(g_current_host) {
  g_current_host = host;
}

SimulatedHost::CallbackTable::CurrentHostGuard::~CurrentHostGuard() {
  g_current_host = previous_;
}

SimulatedHost::Instance* SimulatedHost::CallbackTable::InstanceOf(PF_ProgPtr effect_ref) {
  return static_cast<Instance*>(effect_ref);
}

PF_InteractCallbacks SimulatedHost::CallbackTable::Interact() {
  PF_InteractCallbacks callbacks{};
  callbacks.add_param = [](PF_ProgPtr effect_ref, int32_t index, PF_ParamDef* def) {
    return InstanceOf(effect_ref)->host->OnAddParam(index, def);
  };
  callbacks.checkout_param = [](PF_ProgPtr effect_ref, int32_t index, int32_t what_time,
                                int32_t time_step, uint32_t time_scale, PF_ParamDef* param) {
    Instance* instance = InstanceOf(effect_ref);
    return instance->host->OnCheckout(*instance, index, what_time, time_step, time_scale, param);
  };
  callbacks.checkin_param = [](PF_ProgPtr effect_ref, PF_ParamDef* param) {
    return InstanceOf(effect_ref)->host->OnCheckin(param);
  };
  callbacks.progress = [](PF_ProgPtr effect_ref, int32_t current, int32_t total) {
    return InstanceOf(effect_ref)->host->OnProgress(current, total);
  };
  return callbacks;
}

PF_UtilCallbacks SimulatedHost::CallbackTable::Utils() {
  PF_UtilCallbacks utils{};
  utils.host_new_handle = NewHandle;
  utils.host_lock_handle = LockHandle;
  utils.host_unlock_handle = UnlockHandle;
  utils.host_dispose_handle = DisposeHandle;
  utils.ansi.sprintf = AnsiSprintf;
  utils.ansi.strcpy = AnsiStrcpy;
  return utils;
}
