// The module run by the real GStreamer (gst-launch-1.0 with its frei0r elements)
// on PNG sequences the tests make, compared byte for byte with tavrin-blur on the
// same frames. The pipeline is the one docs/integrations.md shows.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"
#include "tests/frei0r/filtered_clip.h"
#include "tests/support/program_run.h"

namespace {

struct GstreamerCase {
  std::string name;
  int32_t width, height;
  bool with_alpha;
  std::string amount_of_blur, high_quality;  // the element's properties
  std::string amount, quality;               // the same for tavrin-blur
};

void PrintTo(const GstreamerCase& c, std::ostream* os) { *os << c.name; }

class GstreamerFilterTest : public testing::TestWithParam<GstreamerCase> {
 protected:
  void SetUp() override {
    if (std::string(TAVRIN_GST_LAUNCH_PATH).empty()) GTEST_SKIP() << "no gst-launch-1.0";
  }

  // The element as GStreamer names it after the module, reading frames from a
  // PNG sequence at 25 frames per second. A registry of its own makes GStreamer
  // look at FREI0R_PATH afresh and leaves the user's registry alone.
  ProgramRun RunPipeline(const GstreamerCase& c) {
    return RunProgram(
        TAVRIN_GST_LAUNCH_PATH,
        {"-q", "multifilesrc", "location=" + folder_ / "in%04d.png", "index=1",
         "caps=image/png,framerate=25/1", "!", "pngdec", "!", "videoconvert", "!",
         "frei0r-filter-tavrin-motion-blur", "amount-of-blur=" + c.amount_of_blur,
         "high-quality=" + c.high_quality, "qos=false", "!", "videoconvert", "!", "pngenc", "!",
         "multifilesink", "location=" + folder_ / "out%04d.png", "index=1"},
        {{"FREI0R_PATH", TAVRIN_FREI0R_MODULE_DIR},
         {"GST_REGISTRY", folder_ / "registry.bin"}});
  }

  ScratchFolder folder_;
};

// The first frame has no previous frame and passes unblurred; every other frame
// equals tavrin-blur's.
TEST_P(GstreamerFilterTest, FramesEqualTavrinBlurFromTheSecond) {
  const GstreamerCase& c = GetParam();
  const std::vector<HostFrame> clip = MovingClip(c.width, c.height, 5, 2.0f, 1.0f, c.with_alpha);
  WritePngSequence(clip, folder_ / "in%04d.png", 1);
  const ProgramRun run = RunPipeline(c);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const ToolRun tool = RunTool({"--quiet", "-a", c.amount, "-q", c.quality,
                                folder_ / "in%04d.png", folder_ / "tool%04d.png"});
  ASSERT_EQ(tool.exit_status, 0) << tool.err;

  const std::vector<HostFrame> rendered = ReadAllFrames(folder_ / "tool%04d.png");
  ASSERT_EQ(rendered.size(), clip.size());
  EXPECT_EQ(CompareClips(FilteredFromTheSecond(clip, rendered),
                         ReadAllFrames(folder_ / "out%04d.png")),
            "");
  EXPECT_NE(rendered[1], clip[1]) << "nothing was blurred";
}

INSTANTIATE_TEST_SUITE_P(
    Elements, GstreamerFilterTest,
    testing::Values(
        GstreamerCase{"HighQualityWithAlpha", 64, 48, true, "0.25", "true", "2.5", "high"},
        GstreamerCase{"LowQualityOpaque", 96, 56, false, "0.1", "false", "1", "low"}),
    [](const testing::TestParamInfo<GstreamerCase>& info) { return info.param.name; });

}  // namespace
