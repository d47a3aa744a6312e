// End to end: what tavrin-blur writes, compared with the same frames rendered
// directly through the simulated host with the same module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "cli/render/thread_count.h"
#include "image/worker_threads.h"
#include "tests/cli/cli_test_support.h"

namespace {

// These tests run the command-line tool on generated clips and hold what it writes against a
// second rendering of the same frames made by the test itself. The fixture writes a clip into a
// scratch folder and keeps its frames in memory under a name; a test runs the tool, reads the
// output back and compares it with a direct render of the kept frames. WriteClip therefore has to
// come before any lookup in clips_, where an unknown name would yield an empty clip. Other tests
// compare a range with a full render, or check file numbers and the timing line.
constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 64;
constexpr int kFrames = 6;

class RenderOutputTest : public ::testing::Test {
 protected:
  // A moving opaque clip as an image sequence numbered from 10.
  std::string WriteClip(bool with_alpha, int frames = kFrames, const std::string& name = "in") {
    const std::vector<HostFrame> clip = MovingClip(kWidth, kHeight, frames, 1.5f, 0.75f, with_alpha);
    const std::string pattern = folder_ / (name + "_%03d.png");
    WritePngSequence(clip, pattern, 10);
    // The frames are kept as generated, not as read back from the PNG files, so a direct render
    // starts from the same pixels the tool is given.
    clips_[name] = clip;
    return pattern;
  }

  // Takes the arguments by value and puts the common ones in front, so the caller's list stays as
  // it was and each test names just its own options and paths.
  ToolRun Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--quiet", "--plugin", TAVRIN_PLUGIN_PATH});
    return RunTool(arguments);
  }

  ScratchFolder folder_;
  std::map<std::string, std::vector<HostFrame>> clips_;
};

// The defaulted parameters let a row of the case table spell out its settings up to the last one
// that differs: a new frame rate needs all five, a new amount just the first.
DirectSettings Mode(double amount, bool high_quality = true, int16_t host_version = 13,
                    bool shared_buffer = false, FrameRate rate = FrameRate{25, 1}) {
  return DirectSettings{amount, high_quality, host_version, shared_buffer, rate};
}

struct ModeCase {
  const char* name;
  std::vector<std::string> options;
  DirectSettings settings;
};

TEST_F(RenderOutputTest, SequenceHoldsTheBytesOfADirectRenderInEveryMode) {
  // Each row pairs options with the settings the direct render must use to give the same pixels.
  // --shared-buffer alone has to match host version 11 with one buffer, 29.97 has to be taken as
  // 30000/1001, and the PNG compression rows expect the default picture because compression may
  // change the file but not its pixels.
  const ModeCase cases[] = {
      {"defaults", {}, Mode(1.0)},
      {"low quality, amount 2.5", {"-q", "low", "-a", "2.5"}, Mode(2.5, false)},
      {"older host", {"--host-version", "11"}, Mode(1.0, true, 11)},
      {"shared buffer", {"--shared-buffer"}, Mode(1.0, true, 11, true)},
      {"amount 0", {"-a", "0"}, Mode(0.0)},
      {"29.97 fps", {"--fps", "29.97"}, Mode(1.0, true, 13, false, FrameRate{30000, 1001})},
      {"stored PNG", {"--png-compression", "fast"}, Mode(1.0)},
      {"smallest PNG", {"--png-compression", "small"}, Mode(1.0)},
  };
  const std::string input = WriteClip(true);
  for (const ModeCase& mode : cases) {
    SCOPED_TRACE(mode.name);
    // The row's index goes into the file name because the case names hold spaces and commas. It
    // comes from the element's address, so the loop has to bind by reference; a copy would not lie
    // inside the array.
    const std::string output = folder_ / (std::string("out_") + std::to_string(&mode - cases) + "_%03d.png");
    std::vector<std::string> arguments = mode.options;
    arguments.insert(arguments.end(), {input, output});
    const ToolRun run = Run(arguments);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // The same clip is passed twice: as the frames to blur and as the frames the motion is taken
    // from.
    const std::vector<HostFrame> expected = RenderDirectly(clips_["in"], clips_["in"], mode.settings);
    EXPECT_EQ(CompareClips(expected, ReadAllFrames(output)), "");
  }
}

TEST_F(RenderOutputTest, OutputSequenceKeepsTheInputsFrameNumbers) {
  // Three frames from number 10 are files 10 to 12, so the output must hold 0010 and 0012, and a
  // 0000 would show that numbering had started over.
  const std::string input = WriteClip(false, 3);
  ASSERT_EQ(Run({input, folder_ / "out_%04d.png"}).exit_status, 0);
  EXPECT_TRUE(FileExists(folder_ / "out_0010.png"));
  EXPECT_TRUE(FileExists(folder_ / "out_0012.png"));
  EXPECT_FALSE(FileExists(folder_ / "out_0000.png"));
}

TEST_F(RenderOutputTest, LosslessMkvRoundTripKeepsEveryFrame) {
  const std::string input = WriteClip(true);
  ASSERT_EQ(Run({input, folder_ / "out.mkv"}).exit_status, 0);
  // Default settings stand for a run without options, so this also fails if the tool's defaults
  // and those of DirectSettings drift apart.
  const std::vector<HostFrame> expected = RenderDirectly(clips_["in"], clips_["in"], DirectSettings{});
  EXPECT_EQ(CompareClips(expected, ReadAllFrames(folder_ / "out.mkv")), "");
}

TEST_F(RenderOutputTest, AlphaSurvivesMov) {
  const std::string input = WriteClip(true);
  ASSERT_EQ(Run({input, folder_ / "out.mov"}).exit_status, 0);
  const std::vector<HostFrame> expected = RenderDirectly(clips_["in"], clips_["in"], DirectSettings{});
  const std::vector<HostFrame> written = ReadAllFrames(folder_ / "out.mov");
  EXPECT_EQ(CompareClips(expected, written), "");
  ASSERT_FALSE(written.empty());
  // Proves the clip has transparency at its top right pixel; with an opaque clip the comparison
  // above would pass even if alpha were dropped.
  EXPECT_LT(written[0].at(kWidth - 1, 0).alpha, 255);
}

TEST_F(RenderOutputTest, Mp4PlaysBackWithEveryFrameAtItsSize) {
  const std::string input = WriteClip(false);
  ASSERT_EQ(Run({input, folder_ / "out.mp4"}).exit_status, 0);
  const std::vector<HostFrame> written = ReadAllFrames(folder_ / "out.mp4");
  // Stops the test on a wrong count, since frames 0 and 3 are indexed below.
  ASSERT_EQ(written.size(), static_cast<size_t>(kFrames));
  EXPECT_EQ(written[0].width(), kWidth);
  EXPECT_EQ(written[0].height(), kHeight);
  // Lossy, but close: the middle pixel within a few levels of the direct render.
  const std::vector<HostFrame> expected = RenderDirectly(clips_["in"], clips_["in"], DirectSettings{});
  const PF_Pixel a = expected[3].at(kWidth / 2, kHeight / 2);
  const PF_Pixel b = written[3].at(kWidth / 2, kHeight / 2);
  EXPECT_NEAR(a.green, b.green, 12);
}

TEST_F(RenderOutputTest, VideoInputRendersLikeItsFrames) {
  const std::string input = WriteClip(true);
  // An amount of 0 leaves the frames unblurred, so the lossless copy holds the input's own pixels
  // and the second run blurs them once, from video.
  ASSERT_EQ(Run({"-a", "0", input, folder_ / "copy.mkv"}).exit_status, 0);
  ASSERT_EQ(Run({folder_ / "copy.mkv", folder_ / "out_%02d.png"}).exit_status, 0);
  const std::vector<HostFrame> expected = RenderDirectly(clips_["in"], clips_["in"], DirectSettings{});
  EXPECT_EQ(CompareClips(expected, ReadAllFrames(folder_ / "out_%02d.png")), "");
  EXPECT_TRUE(FileExists(folder_ / "out_00.png"));  // a video's frames are numbered from 0
}

TEST_F(RenderOutputTest, RangeEqualsTheSameFramesOfAFullRender) {
  const std::string sequence = WriteClip(false, 8);
  // A sequence opens at the range; a video decodes and passes over the frames before it.
  const std::string video = folder_ / "clip.mkv";
  ASSERT_EQ(Run({"-a", "0", sequence, video}).exit_status, 0);
  // A motion clip that moves the other way: the input is then read from the
  // range's warm-up frame, the motion clip from the frame before that.
  const std::vector<HostFrame> other_way = MovingClip(kWidth, kHeight, 8, -1.0f, 0.5f, false);
  const std::string motion = folder_ / "motion_%03d.png";
  WritePngSequence(other_way, motion, 0);
  const struct {
    const char* tag;
    std::string input;
    std::vector<std::string> mode;
  } cases[] = {
      {"qn", sequence, {}},
      {"qs", sequence, {"--shared-buffer"}},
      {"vn", video, {}},
      {"vs", video, {"--shared-buffer"}},
      {"qm", sequence, {"-m", motion}},
      {"vm", video, {"-m", motion}},
  };
  for (const auto& c : cases) {
    const std::string tag = c.tag;
    const std::vector<std::string>& mode = c.mode;
    SCOPED_TRACE(tag);
    std::vector<std::string> full = mode;
    full.insert(full.end(), {c.input, folder_ / ("full" + tag + "_%03d.png")});
    ASSERT_EQ(Run(full).exit_status, 0);
    // Starts count from 0 at the clip's first frame, not by file number: --start 1 means file 011.
    // The last pair asks for more frames than remain. The first pair names its type because the
    // bare braces after it give the compiler nothing to deduce from.
    for (const auto& [start, count] : {std::pair<int, int>{1, 2}, {4, 3}, {6, 5}}) {
      std::vector<std::string> part = mode;
      const std::string pattern = folder_ / ("part" + tag + std::to_string(start) + "_%03d.png");
      part.insert(part.end(), {"--start", std::to_string(start), "--count", std::to_string(count),
                               c.input, pattern});
      ASSERT_EQ(Run(part).exit_status, 0);
      const std::vector<HostFrame> whole = ReadAllFrames(folder_ / ("full" + tag + "_%03d.png"));
      const std::vector<HostFrame> range = ReadAllFrames(pattern);
      // For start 6 and count 5 of 8 frames this is min(5, 8 - 6) = 2. The subtraction is
      // unsigned, so a start beyond the clip's length would wrap around.
      const size_t expected_count = std::min<size_t>(count, whole.size() - start);
      std::vector<HostFrame> same(whole.begin() + start, whole.begin() + start + expected_count);
      EXPECT_EQ(CompareClips(same, range), "") << "start " << start;
    }
  }
}

TEST_F(RenderOutputTest, TimingsCountTheRendersWarmUpIncluded) {
  const std::string input = WriteClip(false);
  const struct {
    std::vector<std::string> options;
    // Two frames from start 2 cost three renders, the extra one being the warm-up frame before the
    // range. The full run starts at the first frame and has none: 6 frames, 6 renders.
    const char* renders;
  } cases[] = {{{}, "timings: 6 renders on "}, {{"--start", "2", "--count", "2"}, "timings: 3 renders on "}};
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--timings"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), {input, folder_ / "timed_%03d.png"});
    const ToolRun run = Run(arguments);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.err.find(c.renders), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" % over the render"), std::string::npos) << run.err;
  }
}

// The effect's thread count: --threads, else TAVRIN_THREADS, else every
// processor but the two that reading and writing take. The count reported is
// the one the effect runs: a TAVRIN_THREADS above the bound is held at it, as
// the module holds it.
TEST_F(RenderOutputTest, TheEffectTakesTheThreadsItIsGivenElseLeavesTwoToInputAndOutput) {
  const std::string input = WriteClip(false);
  const char* kept = std::getenv(kThreadsVariable);
  // Copied because changing the environment may invalidate the text getenv points to; afterwards
  // the pointer serves just to tell set from unset.
  const std::string kept_value = kept != nullptr ? kept : "";
  const struct {
    const char* environment;  // nullptr: unset
    std::vector<std::string> options;
    int effect_threads;
  } cases[] = {{nullptr, {"--threads", "3"}, 3},
               {"5", {"--threads", "3"}, 3},
               {"5", {}, 5},
               {"1000", {}, kMaxWorkerThreads},
               {nullptr, {"--threads", "256"}, kMaxWorkerThreads},
               {nullptr, {}, EffectThreadsBesideInputOutput(HardwareThreadCount())}};
  for (const auto& c : cases) {
    // An option and its value take two entries, so half the size is the number of --threads
    // options given, 0 or 1.
    SCOPED_TRACE(testing::Message() << "TAVRIN_THREADS " << (c.environment ? c.environment : "unset")
                                    << ", " << c.options.size() / 2 << " --threads");
    if (c.environment != nullptr) {
      setenv(kThreadsVariable, c.environment, 1);
    } else {
      unsetenv(kThreadsVariable);
    }
    std::vector<std::string> arguments = {"--timings"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), {input, folder_ / "threads_%03d.png"});
    const ToolRun run = Run(arguments);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // The words on both sides pin the whole number: without them an expected 3 would also be found
    // in 13.
    EXPECT_NE(run.err.find(" on " + std::to_string(c.effect_threads) + " effect threads, "),
              std::string::npos)
        << run.err;
  }
  // Puts the variable back for later tests in this process, keeping one that was set but empty
  // apart from one that was not set.
  if (kept != nullptr) {
    setenv(kThreadsVariable, kept_value.c_str(), 1);
  } else {
    unsetenv(kThreadsVariable);
  }
}

TEST_F(RenderOutputTest, FramesPastTheEndOfAShorterMotionClipStayUnblurred) {
  const std::string input = WriteClip(false, kFrames, "in");
  const std::string motion = WriteClip(false, 3, "motion");
  ASSERT_EQ(Run({"-m", motion, input, folder_ / "out_%03d.png"}).exit_status, 0);
  const std::vector<HostFrame> written = ReadAllFrames(folder_ / "out_%03d.png");
  const std::vector<HostFrame> expected =
      RenderDirectly(clips_["in"], clips_["motion"], DirectSettings{});
  EXPECT_EQ(CompareClips(expected, written), "");
  ASSERT_EQ(written.size(), static_cast<size_t>(kFrames));
  // The motion clip has frames 0 to 2, so from frame 3 on the output must equal the input itself.
  // Comparing with the input, not just with the direct render, catches a fault that both renders
  // share.
  for (size_t i = 3; i < written.size(); ++i) {
    EXPECT_EQ(FirstDifference(clips_["in"][i], written[i]), "") << "frame " << i;
  }
}

}  // namespace
