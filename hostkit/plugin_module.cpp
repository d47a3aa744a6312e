// Loading a module with dlopen (every platform but Windows), its file checked first.
#ifndef _WIN32
#include "hostkit/plugin_module.h"

#include <dlfcn.h>

#include "hostkit/module_file_check.h"
#include "hostkit/shown_name.h"

namespace {

// The one name a module built for this platform exports.
constexpr char kEntryName[] = "main";

// A module is a file: a name without a slash is the one in the current folder,
// never one the loader would search its library path for.
std::string FileName(const std::string& path) {
  return path.find('/') == std::string::npos ? "./" + path : path;
}

}  // namespace

PluginModule::PluginModule(const std::string& path) : path_(path) {
  const std::string file = FileName(path);
  // Checked before the loader maps it: a file that is not a whole module for
  // this machine is refused with the reason, not loaded.
  const std::string problem = ModuleFileProblem(file);
  if (!problem.empty()) {
    error_ = "cannot load effect module '" + ShownName(path) + "': " + problem;
    return;
  }
  library_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) {
    const char* reason = dlerror();
    error_ = "cannot load effect module '" + ShownName(path) + "': " + (reason ? reason : "unknown error");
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
    error_ = "effect module '" + ShownName(path_) + "' has no entry '" + kEntryName + "'" +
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
