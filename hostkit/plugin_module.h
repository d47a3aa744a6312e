// A loaded effect module and its one entry point. On Linux: the file checked to
// be a whole shared object for this machine (hostkit/module_file_check.h), then
// dlopen of it and the look-up of `main`; a name without a slash is the file in
// the current folder, and no library path is searched. On Windows, as the host loads a module:
// LoadLibraryW, the property list read from the module's "PIPL" resource 16000
// and checked, and the entry point named there for this processor looked up
// with GetProcAddress. The module is unloaded when the object is destroyed.
#pragma once

#include <string>

#include "sdk/effect_api.h"

class PluginModule {
 public:
  // Loads the module at `path` (UTF-8) and looks up its entry point. Never
  // throws: on failure ok() is false and error() says what went wrong.
  explicit PluginModule(const std::string& path);
  ~PluginModule();

  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  bool ok() const { return entry_ != nullptr; }
  // Empty when loading succeeded.
  const std::string& error() const { return error_; }
  // The module's entry point, or null when loading failed.
  PF_EntryFunction entry() const { return entry_; }
  const std::string& path() const { return path_; }

 private:
  // Looks the entry point up in the loaded library; sets entry_ or error_.
  void FindEntry();
  void Unload();

  std::string path_;
  std::string error_;
  void* library_ = nullptr;
  PF_EntryFunction entry_ = nullptr;
};
