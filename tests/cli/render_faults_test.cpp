// Runs whose result is not what was asked must say so: frames the effect gave
// back unblurred, check-outs the effect never returned, a variable-frame-rate
// input's timing, an image sequence whose frames change size, an image sequence
// that stops at a missing file while later files exist, and settings that cannot
// work refused before the first frame.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "cli/render/host_module_renderer.h"
#include "hostkit/sequence_names.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/program_run.h"

namespace {

// Sets an environment variable for the programs and modules of one test.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() { unsetenv(name_); }

 private:
  const char* name_;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class RenderFaultsTest : public ::testing::Test {
 protected:
  ScratchFolder folder_;
};

// An allocation that fails inside the effect leaves a frame unblurred: the run
// names it and fails, but the output is complete so the user can decide.
TEST_F(RenderFaultsTest, FramesTheEffectLeftUnblurredAreNamedAndTheOutputIsKept) {
  const std::vector<HostFrame> clip = MovingClip(48, 32, 6, 1.5f, 0.5f, false);
  WritePngSequence(clip, folder_ / "in_%d.png", 0);
  struct Case {
    const char* name;
    std::optional<int> failing_frame;
    std::vector<std::string> settings;
    int exit_status;
    const char* message_part;
  };
  const Case cases[] = {
      {"memory runs out on frame 3", 3, {}, 1, "frame 3 came back from the effect unblurred"},
      {"memory runs out on frame 0", 0, {}, 1, "frame 0 came back"},
      {"an older host's single buffer", 4, {"--shared-buffer"}, 1, "frame 4 came back"},
      {"no fault", std::nullopt, {}, 0, ""},
      {"an amount of 0 leaves every frame as it is", 3, {"-a", "0"}, 0, ""},
      // The first render of a single-buffer host has no frame to compare with.
      {"single buffer, first frame", 0, {"--shared-buffer"}, 0, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string output = folder_ / (std::string(test.name) + "_%02d.png");
    std::optional<ScopedEnvironment> fault;
    if (test.failing_frame) {
      fault.emplace("TAVRIN_TEST_FAIL_ALLOCATION_AT_FRAME", std::to_string(*test.failing_frame));
    }
    std::vector<std::string> arguments = {"--quiet", "--plugin", TAVRIN_FAULTY_EFFECT_PATH};
    arguments.insert(arguments.end(), test.settings.begin(), test.settings.end());
    arguments.insert(arguments.end(), {folder_ / "in_%d.png", output});
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.exit_status, test.exit_status) << run.err;
    EXPECT_TRUE(Contains(run.err, test.message_part)) << run.err;
    const std::vector<HostFrame> written = ReadAllFrames(output);
    ASSERT_EQ(written.size(), clip.size());
    if (test.exit_status == 1) {
      EXPECT_EQ(FirstDifference(clip[*test.failing_frame], written[*test.failing_frame]), "");
    }
  }
}

// A frame is judged by the effect's own rule for the smallest frame it blurs:
// one with a flow of 2 x 2 reduced pixels or more (4 pixels a side at high
// quality, 8 at low) is named when it comes back unblurred; a smaller one stays
// unblurred by design and is not.
TEST_F(RenderFaultsTest, SmallFramesAreJudgedByTheEffectsSmallestFrameRule) {
  struct Case {
    int32_t side;
    bool high_quality;
    bool fails;
    bool named_unblurred;
  };
  const Case cases[] = {
      {6, true, true, true},   {4, true, true, true},    {3, true, true, false},
      {6, false, true, false}, {8, false, true, true},   {6, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.side << " pixels a side, "
                                    << (c.high_quality ? "high" : "low") << " quality"
                                    << (c.fails ? ", memory runs out" : ""));
    std::optional<ScopedEnvironment> fault;
    if (c.fails) fault.emplace("TAVRIN_TEST_FAIL_ALLOCATION_AT_FRAME", "1");
    HostModuleSettings settings;
    settings.plugin_path = TAVRIN_FAULTY_EFFECT_PATH;
    settings.high_quality = c.high_quality;
    HostModuleRenderer renderer(settings);
    const std::vector<HostFrame> clip = MovingClip(c.side, c.side, 2, 1.0f, 1.0f, false);
    renderer.SetMotionFrames([&clip](int64_t index) -> const HostFrame* {
      return index < static_cast<int64_t>(clip.size()) ? &clip[static_cast<size_t>(index)] : nullptr;
    });
    HostFrame input = clip[1];
    HostFrame output(c.side, c.side);
    EXPECT_EQ(renderer.RenderFrame(1, input, output).came_back_unblurred, c.named_unblurred);
    renderer.SetMotionFrames(nullptr);
    renderer.Finish();
  }
}

// An effect that keeps a check-out: the host checks it in after every render, so
// nothing piles up, and says so.
TEST_F(RenderFaultsTest, CheckOutsTheEffectKeptAreCheckedInAfterEveryRender) {
  const ScopedEnvironment keep("TAVRIN_TEST_KEEP_CHECKOUT", "1");
  HostModuleSettings settings;
  settings.plugin_path = TAVRIN_FAULTY_EFFECT_PATH;
  HostModuleRenderer session(settings);
  const std::vector<HostFrame> clip = MovingClip(32, 24, 3, 1.0f, 0.0f, false);
  session.SetMotionFrames([&clip](int64_t index) -> const HostFrame* {
    return index < static_cast<int64_t>(clip.size()) ? &clip[static_cast<size_t>(index)] : nullptr;
  });
  for (int64_t index = 0; index < 3; ++index) {
    HostFrame input = clip[static_cast<size_t>(index)];
    HostFrame output(32, 24);
    EXPECT_EQ(session.RenderFrame(index, input, output).left_checked_out, 1);
    EXPECT_EQ(session.outstanding_checkouts(), 0);
  }
  session.SetMotionFrames(nullptr);
  session.Finish();

  WritePngSequence(clip, folder_ / "in_%d.png", 0);
  const ToolRun run = RunTool({"--plugin", TAVRIN_FAULTY_EFFECT_PATH, folder_ / "in_%d.png",
                               folder_ / "out.mkv"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(Contains(run.err, "the effect left 3 motion-layer frames checked out")) << run.err;
}

// A clip whose timestamps jump by a second: the gap is filled with the frame
// before it, so the output lasts as long as the input, and a note says so.
TEST_F(RenderFaultsTest, AGapInTheTimestampsIsFilledAndTheTimingKept) {
  WritePngSequence(MovingClip(48, 32, 50, 1.0f, 0.0f, false), folder_ / "in_%d.png", 0);
  const std::string clip = folder_ / "gap.mkv";
  const ProgramRun made = RunProgram("ffmpeg", {"-nostdin", "-y", "-framerate", "25", "-i",
                                                folder_ / "in_%d.png", "-vf",
                                                "select='not(between(n,10,34))'", "-fps_mode",
                                                "passthrough", "-c:v", "ffv1", clip});
  ASSERT_EQ(made.exit_status, 0) << made.err;
  ASSERT_EQ(ReadAllFrames(clip).size(), 50u);  // the reader's count: gap filled
  const std::string output = folder_ / "out_%02d.png";
  const ToolRun run = RunTool({"--plugin", TAVRIN_PLUGIN_PATH, clip, output});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(Contains(run.err, "25 frames were repeated")) << run.err;
  const std::vector<HostFrame> written = ReadAllFrames(output);
  ASSERT_EQ(written.size(), 50u);
  // Frames 10 to 34 hold frame 9 still: no motion, the same picture.
  for (size_t index = 11; index < 35; ++index) {
    EXPECT_EQ(FirstDifference(written[10], written[index]), "") << "frame " << index;
  }
  EXPECT_NE(FirstDifference(written[9], written[35]), "");
}

TEST_F(RenderFaultsTest, ASequenceFrameOfAnotherSizeIsRefusedByName) {
  WritePngSequence(MovingClip(32, 24, 4, 1.0f, 0.0f, false), folder_ / "in_%d.png", 0);
  WritePngSequence({PatternFrame(40, 24, 2.0f, 0.0f, false)}, folder_ / "in_%d.png", 2);
  const ToolRun run = RunTool({"--quiet", "--plugin", TAVRIN_PLUGIN_PATH, folder_ / "in_%d.png",
                               folder_ / "out.mkv"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_TRUE(Contains(run.err, "in_2.png is 40x24")) << run.err;
  EXPECT_TRUE(Contains(run.err, "same size")) << run.err;
  EXPECT_FALSE(FileExists(folder_ / "out.mkv"));
}

// At 1/1000000 frames a second the host's 32-bit time ends after frame 2146:
// a sequence of 2148 frames is refused before anything is written.
TEST_F(RenderFaultsTest, AFrameRateWhoseTimesDoNotFitIsRefusedBeforeTheFirstFrame) {
  WritePngSequence({PatternFrame(4, 4, 0.0f, 0.0f, false)}, folder_ / "in_%d.png", 0);
  for (int number = 1; number < 2148; ++number) {
    std::filesystem::create_symlink("in_0.png", folder_ / ("in_" + std::to_string(number) + ".png"));
  }
  std::filesystem::create_directory(folder_ / "out");
  const ToolRun run = RunTool({"--quiet", "--plugin", TAVRIN_PLUGIN_PATH, "--fps", "1/1000000",
                               folder_ / "in_%d.png", folder_ / "out/%04d.png"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_TRUE(Contains(run.err, "frame 2147")) << run.err;
  EXPECT_TRUE(Contains(run.err, "--fps")) << run.err;
  EXPECT_TRUE(std::filesystem::is_empty(folder_ / "out"));
}

// A sequence is the run of files from its lowest number: at a missing file it
// ends, and the files after the gap are named in a warning (even with --quiet).
// The frames before the gap render as that run alone does: nothing after the gap
// is read, not as a neighbour either.
TEST_F(RenderFaultsTest, ASequenceThatStopsAtAGapNamesTheFilesAfterIt) {
  struct Case {
    const char* name;
    std::vector<int> numbers;  // the files present
    std::vector<std::string> settings;
    int exit_status;
    const char* warning;  // empty: none
    int named_pipe = 0;   // a number whose name holds a named pipe, not a file
  };
  const Case cases[] = {
      {"gap after 3 frames", {1, 2, 3, 5, 6, 7, 8}, {}, 0,
       "warning: shot/0004.png is missing: shot/%04d.png is read as its 3 frames before it, "
       "and the later files shot/0005.png to shot/0008.png are left out"},
      {"gap after frame 1, one file after it", {1, 3}, {}, 0,
       "and the later shot/0003.png is left out"},
      {"refined, quiet, two gaps", {1, 2, 3, 4, 6, 9}, {"--look", "refined", "--quiet"}, 0,
       "shot/0005.png is missing: shot/%04d.png is read as its 4 frames before it, and the "
       "later files shot/0006.png to shot/0009.png"},
      {"--count past the gap", {1, 2, 3, 5, 6}, {"--count", "5"}, 0, "shot/0004.png is missing"},
      {"--start past the gap", {1, 2, 3, 5, 6}, {"--start", "3"}, 1, "shot/0004.png is missing"},
      {"no gap", {1, 2, 3, 4}, {}, 0, ""},
      {"numbers starting at 5", {5, 6, 7}, {}, 0, ""},
      // Never opened, so never waited for: a pipe nobody writes is not a frame.
      {"a named pipe among the frames", {1, 2, 3, 5}, {}, 0,
       "shot/0004.png is missing: shot/%04d.png is read as its 3 frames before it", 4},
  };
  const std::vector<HostFrame> clip = MovingClip(48, 32, 9, 1.5f, 0.5f, false);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string name = std::to_string(&test - cases);
    const std::string shot = folder_ / ("shot" + name);
    const std::string run_alone = folder_ / ("run" + name);
    const std::string output = folder_ / ("out" + name + "/%04d.png");
    const std::string output_alone = folder_ / ("alone" + name + "/%04d.png");
    std::filesystem::create_directories(shot);
    std::filesystem::create_directories(run_alone);
    for (size_t i = 0; i < test.numbers.size(); ++i) {
      const int number = test.numbers[i];
      WritePngSequence({clip[number - 1]}, shot + "/%04d.png", number);
      // The run from the lowest number, one after the other.
      if (number == test.numbers[0] + static_cast<int>(i)) {
        WritePngSequence({clip[number - 1]}, run_alone + "/%04d.png", number);
      }
    }
    if (test.named_pipe != 0) {
      const std::string pipe = FrameFileName(*ParseSequencePattern(shot + "/%04d.png"), test.named_pipe);
      ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    }
    std::vector<std::string> arguments = test.settings;
    arguments.insert(arguments.end(), {shot + "/%04d.png", output});
    const ToolRun run = RunTool(arguments);
    ASSERT_EQ(run.exit_status, test.exit_status) << run.err;
    const std::string warning = std::string(test.warning);
    if (warning.empty()) {
      EXPECT_FALSE(Contains(run.err, "warning")) << run.err;
    } else {
      // Its own line, with the input's names written out in the folder.
      const std::string folder_text = shot + "/";
      std::string expected = warning;
      for (size_t at = expected.find("shot/"); at != std::string::npos;
           at = expected.find("shot/", at + folder_text.size())) {
        expected.replace(at, 5, folder_text);
      }
      EXPECT_TRUE(Contains(run.err, expected)) << run.err;
      EXPECT_TRUE(Contains(run.err, "tavrin-blur: warning: ")) << run.err;
    }
    if (test.exit_status != 0) continue;
    arguments = test.settings;
    arguments.insert(arguments.end(), {run_alone + "/%04d.png", output_alone});
    const ToolRun alone = RunTool(arguments);
    ASSERT_EQ(alone.exit_status, 0) << alone.err;
    EXPECT_FALSE(Contains(alone.err, "warning")) << alone.err;
    EXPECT_EQ(CompareClips(ReadAllFrames(output_alone), ReadAllFrames(output)), "");
  }
}

}  // namespace
