// The loadable module shows the host exactly one symbol, `main`, and carries its
// property list.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "resources/plugin_properties.h"
#include "tests/host/entry_points.h"

namespace {

// Names of the module's defined dynamic symbols, as `nm -D --defined-only` lists
// them ("address type name" per line). False when nm cannot be run.
bool DefinedDynamicSymbols(const std::string& path, std::set<std::string>* names) {
  // popen hands this to a shell, so the single quotes keep a path with spaces as one argument.
  const std::string command = "nm -D --defined-only '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::vector<std::string> words{std::istream_iterator<std::string>(fields),
                                   std::istream_iterator<std::string>()};
    // The name is the last word whatever comes before it: "0000000000001139 T main" yields "main".
    // Blank lines have no last word and are skipped.
    if (!words.empty()) names->insert(words.back());
  }
  // A missing nm does not make popen fail, because the shell itself still starts. It shows up only
  // here, as a non-zero exit status.
  const int status = pclose(pipe);
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(PluginModuleExports, OnlyMainIsDefined) {
  std::set<std::string> names;
  if (!DefinedDynamicSymbols(TAVRIN_PLUGIN_PATH, &names)) GTEST_SKIP() << "nm could not be run";
  EXPECT_EQ(names, std::set<std::string>{"main"});
}

TEST(PluginModuleExports, LibrarySymbolsAreNotVisibleToTheHost) {
  const PluginModule& module = LoadedEffectModule();
  ASSERT_TRUE(module.ok()) << module.error();
  // RTLD_NOLOAD returns a handle only if the module is already in memory, so LoadedEffectModule()
  // has to come first. The handle adds a reference, which dlclose gives back below.
  void* library = dlopen(TAVRIN_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(dlsym(library, "main"), reinterpret_cast<void*>(module.entry()));
  for (const char* hidden : {"EffectMain", "kPluginPropertyList", "kPluginPropertyListWindows"}) {
    EXPECT_EQ(dlsym(library, hidden), nullptr) << hidden;
  }
  dlclose(library);
}

TEST(PluginModuleExports, ModuleCarriesThePropertyList) {
  std::ifstream file(TAVRIN_PLUGIN_PATH, std::ios::binary);
  ASSERT_TRUE(file) << TAVRIN_PLUGIN_PATH;
  const std::vector<char> contents{std::istreambuf_iterator<char>(file),
                                   std::istreambuf_iterator<char>()};
  // Plain char may be signed: a file byte 0x80 would then compare as -128 against 128 and never
  // match, so both sides are compared as uint8_t.
  const auto found = std::search(contents.begin(), contents.end(),
                                 kPluginPropertyListWindows.begin(),
                                 kPluginPropertyListWindows.end(),
                                 [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
  EXPECT_NE(found, contents.end());
}

TEST(PluginModuleLoading, ReportsAMissingFileAndAMissingEntry) {
  const PluginModule missing("/nonexistent/TavrinMotionBlur.so");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.entry(), nullptr);
  EXPECT_NE(missing.error().find("/nonexistent/TavrinMotionBlur.so"), std::string::npos);

  // The math library loads but has no `main`, so this reaches the failed entry lookup rather than
  // the failed load tested above.
  const PluginModule no_entry("libm.so.6");
  EXPECT_FALSE(no_entry.ok());
  EXPECT_NE(no_entry.error().find("no entry 'main'"), std::string::npos) << no_entry.error();
}

}  // namespace
