#include "hostkit/plugin_module.h"

#include <dlfcn.h>

PluginModule::PluginModule(const std::string& path) : path_(path) {
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) {
    const char* reason = dlerror();
    error_ = "cannot load effect module '" + path + "': " + (reason ? reason : "unknown error");
    return;
  }
  dlerror();  // clear any stale error before the look-up
  void* symbol = dlsym(library_, "main");
  if (symbol == nullptr) {
    const char* reason = dlerror();
    error_ = "effect module '" + path + "' has no entry 'main'" +
             (reason ? std::string(": ") + reason : std::string());
    dlclose(library_);
    library_ = nullptr;
    return;
  }
  entry_ = reinterpret_cast<PF_EntryFunction>(symbol);
}

PluginModule::~PluginModule() {
  if (library_ != nullptr) dlclose(library_);
}
