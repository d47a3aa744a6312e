#include "image/module_hold.h"

#ifdef _WIN32
#include <windows.h>

namespace {

HMODULE g_held_module = nullptr;  // changed only by the thread that starts and stops the pool

}  // namespace

void HoldModuleForWorkers() {
  if (g_held_module != nullptr) return;
  // The module that holds this function's code, its load count raised by one.
  HMODULE module = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCWSTR>(&HoldModuleForWorkers), &module) != 0)
    g_held_module = module;
}

void ReleaseModuleForWorkers() {
  if (g_held_module == nullptr) return;
  // The host holds its own reference while it calls the module, so this never
  // unloads the code that is running.
  FreeLibrary(g_held_module);
  g_held_module = nullptr;
}

#else

void HoldModuleForWorkers() {}
void ReleaseModuleForWorkers() {}

#endif
