// `cmake --install` puts the MLT module and its YAML where MLT looks under the
// prefix (Debian's /usr: /usr/lib/<arch>/mlt-7 and /usr/share/mlt-7/tavrin),
// and the editors' files for them where Kdenlive and Shotcut look; MLT, loading
// the installed module, makes the link and the filter with their defaults and
// describes both from the installed YAML with the effect's own range.
#include <gtest/gtest.h>

#include <framework/mlt.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "amount/amount_range.h"
#include "effect/blur_look.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;

// The parameter `identifier` of the metadata; null when it has none.
mlt_properties Parameter(mlt_properties metadata, const std::string& identifier) {
  mlt_properties parameters =
      static_cast<mlt_properties>(mlt_properties_get_data(metadata, "parameters", nullptr));
  for (int i = 0; parameters != nullptr && i < mlt_properties_count(parameters); ++i) {
    mlt_properties parameter =
        static_cast<mlt_properties>(mlt_properties_get_data_at(parameters, i, nullptr));
    const char* id = parameter != nullptr ? mlt_properties_get(parameter, "identifier") : nullptr;
    if (id != nullptr && identifier == id) return parameter;
  }
  return nullptr;
}

// The installed description of the service `name` of `type` gives the
// effect's range and defaults and the looks' names.
void ExpectDescribed(mlt_repository repository, mlt_service_type type, const char* name) {
  mlt_properties metadata = mlt_repository_metadata(repository, type, name);
  ASSERT_NE(metadata, nullptr) << "no metadata";
  EXPECT_STREQ(mlt_properties_get(metadata, "title"), "Tavrin Motion Blur");
  mlt_properties amount = Parameter(metadata, "amount");
  ASSERT_NE(amount, nullptr);
  EXPECT_EQ(mlt_properties_get_double(amount, "minimum"), kAmountMin);
  EXPECT_EQ(mlt_properties_get_double(amount, "maximum"), kAmountMax);
  EXPECT_EQ(mlt_properties_get_double(amount, "default"), kAmountDefault);
  ASSERT_NE(Parameter(metadata, "high_quality"), nullptr);
  mlt_properties look = Parameter(metadata, "look");
  ASSERT_NE(look, nullptr);
  EXPECT_STREQ(mlt_properties_get(look, "default"), LookName(AllLooks().front().look));
  mlt_properties values = static_cast<mlt_properties>(mlt_properties_get_data(look, "values", nullptr));
  ASSERT_NE(values, nullptr);
  ASSERT_EQ(static_cast<size_t>(mlt_properties_count(values)), AllLooks().size());
  for (size_t i = 0; i < AllLooks().size(); ++i)
    EXPECT_STREQ(mlt_properties_get_value(values, static_cast<int>(i)), AllLooks()[i].name);
}

void ExpectDefaults(mlt_properties properties) {
  EXPECT_EQ(mlt_properties_get_double(properties, "amount"), kAmountDefault);
  EXPECT_EQ(mlt_properties_get_int(properties, "high_quality"), 1);
  EXPECT_STREQ(mlt_properties_get(properties, "look"), LookName(AllLooks().front().look));
}

TEST(MltInstall, LinkFilterAndMetadataGoWhereMltLooks) {
  ScratchFolder prefix;
  const ProgramRun install = RunProgram(
      TAVRIN_CMAKE_COMMAND, {"--install", TAVRIN_BINARY_DIR, "--prefix", prefix.path()}, {});
  ASSERT_EQ(install.exit_status, 0) << install.err;
  const std::string module_dir = prefix / TAVRIN_MLT_MODULE_DESTINATION;
  const std::string data_dir = prefix / TAVRIN_MLT_DATA_DESTINATION;
  ASSERT_TRUE(FileExists(module_dir + "/libmlttavrin.so"));
  for (const char* file : {"link_tavrin_motion_blur.yml", "filter_tavrin_motion_blur_file.yml"})
    ASSERT_TRUE(FileExists(data_dir + "/tavrin/" + file)) << file;
  for (const char* file : {"share/kdenlive/effects/tavrin_motion_blur_file.xml",
                           "share/shotcut/qml/filters/tavrin_motion_blur_link/meta.qml",
                           "share/shotcut/qml/filters/tavrin_motion_blur_link/ui.qml",
                           "share/shotcut/qml/filters/tavrin_motion_blur/meta.qml"})
    EXPECT_TRUE(FileExists(prefix / file)) << file;

  // MLT with the installed module alone and the installed data.
  ScratchFolder modules;
  fs::copy_file(module_dir + "/libmlttavrin.so", modules / "libmlttavrin.so");
  ASSERT_EQ(setenv("MLT_DATA", data_dir.c_str(), 1), 0);
  mlt_repository repository = mlt_factory_init(modules.path().c_str());
  ASSERT_NE(repository, nullptr);

  {
    SCOPED_TRACE("the link");
    ExpectDescribed(repository, mlt_service_link_type, "tavrin_motion_blur");
  }
  {
    SCOPED_TRACE("the filter");
    ExpectDescribed(repository, mlt_service_filter_type, "tavrin_motion_blur_file");
  }
  mlt_link link = mlt_factory_link("tavrin_motion_blur", nullptr);
  ASSERT_NE(link, nullptr);
  ExpectDefaults(MLT_LINK_PROPERTIES(link));
  mlt_link_close(link);
  mlt_profile profile = mlt_profile_init(nullptr);
  mlt_filter filter = mlt_factory_filter(profile, "tavrin_motion_blur_file", nullptr);
  ASSERT_NE(filter, nullptr);
  ExpectDefaults(MLT_FILTER_PROPERTIES(filter));
  mlt_filter_close(filter);
  mlt_profile_close(profile);
  mlt_factory_close();
}

}  // namespace
