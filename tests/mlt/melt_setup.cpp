/*
 * Gives melt a module folder and a data folder of its own: links to the system's entries go in
 * first, then real copies of the module and YAML under test.
 */
#include "tests/mlt/melt_setup.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

void LinkEntries(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  // With no system folder, `to` is still made, so the later copies have a place to land.
  if (!fs::is_directory(from)) return;
  for (const auto& entry : fs::directory_iterator(from))
    fs::create_symlink(entry.path(), to / entry.path().filename());
}

}  // namespace

MeltSetup MakeMeltSetup(const ScratchFolder& folder, const std::string& module,
                        const std::string& yaml_dir) {
  MeltSetup setup{folder / "mlt-modules", folder / "mlt-data"};
  LinkEntries(TAVRIN_MLT_SYSTEM_MODULE_DIR, setup.module_dir);
  fs::copy_file(module, fs::path(setup.module_dir) / fs::path(module).filename());
  LinkEntries(TAVRIN_MLT_SYSTEM_DATA_DIR, setup.data_dir);
  fs::copy(yaml_dir, fs::path(setup.data_dir) / "tavrin", fs::copy_options::recursive);
  return setup;
}
