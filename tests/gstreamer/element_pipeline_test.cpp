// The element run by the real GStreamer (gst-launch-1.0) on PNG sequences the
// tests make, compared byte for byte with tavrin-blur on the same frames: in
// each look, in an RGB format of its own, and with QoS on in a pipeline whose
// slowed sink makes the element leave frames out.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"
#include "tests/frei0r/filtered_clip.h"
#include "tests/support/program_run.h"

namespace {

class ElementPipeline : public testing::Test {
 protected:
  void SetUp() override {
    if (std::string(TAVRIN_GST_LAUNCH_PATH).empty()) GTEST_SKIP() << "no gst-launch-1.0";
  }

  // The PNG sequence in%04d.png at 25 frames per second through `middle` (the
  // element and what goes with it) into out%04d.png. A registry of its own finds
  // the plug-in built here and leaves the user's registry alone.
  ProgramRun RunPipeline(const std::vector<std::string>& middle,
                         const std::vector<std::string>& sink_options = {}) {
    std::vector<std::string> arguments = {
        "-q", "multifilesrc", "location=" + folder_ / "in%04d.png", "index=1",
        "caps=image/png,framerate=25/1", "!", "pngdec", "!", "videoconvert", "!"};
    arguments.insert(arguments.end(), middle.begin(), middle.end());
    for (const char* part : {"!", "videoconvert", "!", "video/x-raw,format=RGBA", "!",
                                    "pngenc", "!", "multifilesink"}) {
      arguments.push_back(part);
    }
    arguments.push_back("location=" + folder_ / "out%04d.png");
    arguments.push_back("index=1");
    arguments.insert(arguments.end(), sink_options.begin(), sink_options.end());
    return RunProgram(TAVRIN_GST_LAUNCH_PATH, arguments,
                      {{"GST_PLUGIN_PATH", TAVRIN_GST_PLUGIN_DIR},
                       {"GST_REGISTRY", folder_ / "registry.bin"}});
  }

  // tavrin-blur's render of in%04d.png with `options`.
  std::vector<HostFrame> ToolRender(const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {"--quiet"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(folder_ / "in%04d.png");
    arguments.push_back(folder_ / "tool%04d.png");
    const ToolRun tool = RunTool(arguments);
    EXPECT_EQ(tool.exit_status, 0) << tool.err;
    return ReadAllFrames(folder_ / "tool%04d.png");
  }

  ScratchFolder folder_;
};

struct LookCase {
  std::string name;
  std::string format;                   // the format the element is given
  bool with_alpha;
  std::vector<std::string> properties;  // the element's
  std::vector<std::string> options;     // the same for tavrin-blur
  bool first_unblurred;                 // a look that holds no frame
};

void PrintTo(const LookCase& c, std::ostream* os) { *os << c.name; }

class ElementLooks : public ElementPipeline, public testing::WithParamInterface<LookCase> {};

// Classic: the first frame passes unblurred, every other equals tavrin-blur's;
// refined (one frame held): every frame equals tavrin-blur's.
TEST_P(ElementLooks, FramesEqualTavrinBlur) {
  const LookCase& c = GetParam();
  const std::vector<HostFrame> clip = MovingClip(64, 48, 6, 2.0f, 1.0f, c.with_alpha);
  WritePngSequence(clip, folder_ / "in%04d.png", 1);
  std::vector<std::string> middle = {"video/x-raw,format=" + c.format, "!", "tavrinmotionblur"};
  middle.insert(middle.end(), c.properties.begin(), c.properties.end());
  const ProgramRun run = RunPipeline(middle);
  ASSERT_EQ(run.exit_status, 0) << run.err;

  const std::vector<HostFrame> rendered = ToolRender(c.options);
  ASSERT_EQ(rendered.size(), clip.size());
  const std::vector<HostFrame> expected =
      c.first_unblurred ? FilteredFromTheSecond(clip, rendered) : rendered;
  EXPECT_EQ(CompareClips(expected, ReadAllFrames(folder_ / "out%04d.png")), "");
  EXPECT_NE(rendered[1], clip[1]) << "nothing was blurred";
}

INSTANTIATE_TEST_SUITE_P(
    Looks, ElementLooks,
    testing::Values(
        LookCase{"ClassicDefaultsRgbaWithAlpha", "RGBA", true, {}, {}, true},
        LookCase{"ClassicLowQualityBgrx", "BGRx", false,
                 {"amount=2.5", "high-quality=false"}, {"-a", "2.5", "-q", "low"}, true},
        LookCase{"RefinedRgbaWithAlpha", "RGBA", true,
                 {"look=refined", "amount=1.5"}, {"--look", "refined", "-a", "1.5"}, false}),
    [](const testing::TestParamInfo<LookCase>& info) { return info.param.name; });

// With QoS on, a sink that renders in time and a slowed element after ours, the
// element leaves late frames out; every frame that reaches the sink, the one
// after a frame left out too, equals tavrin-blur's render of the whole clip.
TEST_F(ElementPipeline, QosDropsLeaveEveryFrameShownBlurredRight) {
  const int count = 40;
  const std::vector<HostFrame> clip = MovingClip(64, 48, count, 2.0f, 1.0f, false);
  WritePngSequence(clip, folder_ / "in%04d.png", 1);
  // 60 ms a frame behind the element at 40 ms a frame: the sink falls behind.
  const ProgramRun run = RunPipeline(
      {"video/x-raw,format=RGBA", "!", "tavrinmotionblur", "!", "identity", "sleep-time=60000"},
      {"sync=true", "qos=true", "max-lateness=-1"});
  ASSERT_EQ(run.exit_status, 0) << run.err;

  const std::vector<HostFrame> expected = FilteredFromTheSecond(clip, ToolRender({}));
  const std::vector<HostFrame> shown = ReadAllFrames(folder_ / "out%04d.png");
  ASSERT_LT(shown.size(), clip.size()) << "no frame was left out: the test shows nothing";
  ASSERT_GT(shown.size(), 2u);
  // Each frame shown is a frame of the expected render, in order.
  size_t next = 0;
  int after_gap = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    const size_t from = next;
    while (next < expected.size() && !(expected[next] == shown[i])) ++next;
    ASSERT_LT(next, expected.size()) << "shown frame " << i << " is no frame of tavrin-blur's render";
    if (next > from && i > 0) ++after_gap;
    ++next;
  }
  EXPECT_GT(after_gap, 0) << "no frame shown follows a frame left out";
}

}  // namespace
