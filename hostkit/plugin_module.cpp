// Loading a module with dlopen (every platform but Windows).
#ifndef _WIN32
#include "hostkit/plugin_module.h"

#include <dlfcn.h>

namespace {

// The one name a module built for this platform exports.
constexpr char kEntryName[] = "main";

}  // namespace

PluginModule::PluginModule(const std::string& path) : path_(path) {
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) {
    const char* reason = dlerror();
    error_ = "cannot load effect module '" + path + "': " + (reason ? reason : "unknown error");
    return;
  }
  FindEntry();
  if (entry_ == nullptr) Unload();
}

void PluginModule::FindEntry() {
  dlerror();  // clear any stale error before the look-up
  void* symbol = dlsym(library_, kEntryName);
  if (symbol == nullptr) {
    const char* reason = dlerror();
    error_ = "effect module '" + path_ + "' has no entry '" + kEntryName + "'" +
             (reason ? std::string(": ") + reason : std::string());
    return;
  }
  entry_ = reinterpret_cast<PF_EntryFunction>(symbol);
}

void PluginModule::Unload() {
  if (library_ != nullptr) dlclose(library_);
  library_ = nullptr;
}

PluginModule::~PluginModule() { Unload(); }
#endif
