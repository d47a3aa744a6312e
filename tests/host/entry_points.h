// The two ways a test reaches the effect: the entry linked in from the library
// (EffectMain, whose state a test may inspect) and the loaded module's `main`.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "hostkit/plugin_module.h"
#include "host/effect_main.h"

enum class EntryKind { kLinked, kModule };

// The module is loaded once per test program and stays loaded.
inline const PluginModule& LoadedEffectModule() {
  static const PluginModule module(TAVRIN_PLUGIN_PATH);
  return module;
}

// Null (with a test failure) when the module cannot be loaded.
inline PF_EntryFunction EntryFor(EntryKind kind) {
  if (kind == EntryKind::kLinked) return EffectMain;
  const PluginModule& module = LoadedEffectModule();
  EXPECT_TRUE(module.ok()) << module.error();
  return module.entry();
}

inline std::string EntryName(const ::testing::TestParamInfo<EntryKind>& info) {
  return info.param == EntryKind::kLinked ? "LinkedEntry" : "ModuleMain";
}
