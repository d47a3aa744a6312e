// A loaded effect module: dlopen of a shared object and the look-up of its one
// entry, `main`. The module is unloaded when the object is destroyed.
#pragma once

#include <string>

#include "sdk/effect_api.h"

class PluginModule {
 public:
  // Loads the module at `path` (RTLD_NOW | RTLD_LOCAL) and looks up `main`.
  // Never throws: on failure ok() is false and error() says what went wrong.
  explicit PluginModule(const std::string& path);
  ~PluginModule();

  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  bool ok() const { return entry_ != nullptr; }
  // Empty when loading succeeded.
  const std::string& error() const { return error_; }
  // The module's `main`, or null when loading failed.
  PF_EntryFunction entry() const { return entry_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string error_;
  void* library_ = nullptr;
  PF_EntryFunction entry_ = nullptr;
};
