// `cmake --install` puts the module where FFmpeg and MLT look for frei0r filters
// (<prefix>/lib/frei0r-1), the YAML metadata where MLT reads it and Kdenlive's
// effect description where Kdenlive reads it, Shotcut's filter panel where
// Shotcut reads it; melt then describes the filter from the installed YAML.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/cli/cli_test_support.h"
#include "tests/support/file_bytes.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;

// MLT's data folder with the installed YAML added: a copy of the system's made of
// links, as MLT reads only its one data folder.
std::string MltDataWith(const ScratchFolder& folder, const std::string& yaml) {
  const fs::path system = TAVRIN_MLT_DATA_DIR;
  const fs::path data = folder / "mlt-data";
  fs::create_directories(data / "frei0r");
  for (const auto& entry : fs::directory_iterator(system)) {
    if (entry.path().filename() != "frei0r")
      fs::create_symlink(entry.path(), data / entry.path().filename());
  }
  for (const auto& entry : fs::directory_iterator(system / "frei0r")) {
    fs::create_symlink(entry.path(), data / "frei0r" / entry.path().filename());
  }
  fs::copy_file(yaml, data / "frei0r" / fs::path(yaml).filename());
  return data.string();
}

TEST(Frei0rInstall, ModuleAndMetadataGoWhereTheHostsLook) {
  ScratchFolder prefix;
  const ProgramRun install = RunProgram(
      TAVRIN_CMAKE_COMMAND, {"--install", TAVRIN_BINARY_DIR, "--prefix", prefix.path()}, {});
  ASSERT_EQ(install.exit_status, 0) << install.err;
  const std::string module_dir = prefix / "lib/frei0r-1";
  const std::string yaml = prefix / "share/mlt-7/frei0r/filter_frei0r.tavrin_motion_blur.yml";
  const std::string effect = prefix / "share/kdenlive/effects/frei0r_tavrin_motion_blur.xml";
  ASSERT_TRUE(FileExists(module_dir + "/tavrin_motion_blur.so"));
  ASSERT_TRUE(FileExists(yaml));
  ASSERT_TRUE(FileExists(effect));
  const std::string panel = prefix / "share/shotcut/qml/filters/tavrin_motion_blur";
  ASSERT_TRUE(FileExists(panel + "/meta.qml"));
  ASSERT_TRUE(FileExists(panel + "/ui.qml"));

  const std::string description = ReadFileBytes(effect);
  EXPECT_NE(description.find("tag=\"frei0r.tavrin_motion_blur\""), std::string::npos);
  EXPECT_NE(description.find("name=\"0\" default=\"0.1\" min=\"0\" max=\"10\" factor=\"10\""),
            std::string::npos);
  EXPECT_NE(description.find("<name>High Quality</name>"), std::string::npos);

  if (!fs::is_directory(fs::path(TAVRIN_MLT_DATA_DIR) / "frei0r")) GTEST_SKIP() << "no MLT data";
  ScratchFolder scratch;
  const ProgramRun query =
      RunProgram(TAVRIN_MELT_PATH, {"-query", "filter=frei0r.tavrin_motion_blur"},
                 {{"FREI0R_PATH", module_dir}, {"MLT_DATA", MltDataWith(scratch, yaml)}});
  ASSERT_EQ(query.exit_status, 0) << query.err;
  EXPECT_NE(query.out.find("schema_version: 0.3"), std::string::npos) << query.out;  // the YAML's
  EXPECT_NE(query.out.find("title: Amount of Blur"), std::string::npos) << query.out;
  EXPECT_NE(query.out.find("0.1 is an amount of 1"), std::string::npos) << query.out;
  EXPECT_NE(query.out.find("title: High Quality"), std::string::npos) << query.out;
}

}  // namespace
