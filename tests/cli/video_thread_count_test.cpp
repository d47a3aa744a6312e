// A video whose encoder's bytes follow its thread count (H.264 in .mp4 on x264's
// frame threads, MPEG-4 Part 2 in .avi on its slices) is the same file whatever
// the machine gives the run: any --threads or TAVRIN_THREADS, pinned to one
// processor or not, with another render running beside it.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"
#include "tests/support/file_bytes.h"

namespace {

// Frames tall enough for x264 to keep several frame threads busy.
constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr int kFrames = 12;

struct VideoRun {
  const char* name;
  std::vector<std::string> before_program;  // taskset and its processor list, or nothing
  std::vector<std::string> threads_option;  // --threads N, or nothing
  const char* threads_variable;             // TAVRIN_THREADS, or null
  bool beside_another_render;
};

const VideoRun kRuns[] = {
    {"every processor", {}, {}, nullptr, false},
    {"one thread", {}, {"--threads", "1"}, nullptr, false},
    {"TAVRIN_THREADS=7", {}, {}, "7", false},
    {"pinned to one processor", {"taskset", "-c", "0"}, {}, nullptr, false},
    {"beside another render", {}, {"--threads", "16"}, nullptr, true},
};

std::vector<std::string> RenderArguments(const std::string& input, const std::string& output,
                                      const std::vector<std::string>& threads_option) {
  std::vector<std::string> arguments = {"--quiet", "--plugin", TAVRIN_PLUGIN_PATH};
  arguments.insert(arguments.end(), threads_option.begin(), threads_option.end());
  arguments.insert(arguments.end(), {input, output});
  return arguments;
}

ProgramRun RunRender(const VideoRun& run, const std::string& input, const std::string& output) {
  std::vector<std::string> arguments = RenderArguments(input, output, run.threads_option);
  std::string program = TAVRIN_BLUR_PATH;
  if (!run.before_program.empty()) {
    program = run.before_program.front();
    arguments.insert(arguments.begin(), TAVRIN_BLUR_PATH);
    arguments.insert(arguments.begin(), run.before_program.begin() + 1, run.before_program.end());
  }
  ProgramEnvironment environment;
  if (run.threads_variable != nullptr) environment.push_back({"TAVRIN_THREADS", run.threads_variable});
  return RunProgram(program, arguments, environment);
}

TEST(VideoThreadCountTest, AVideoIsTheSameBytesOnAnyThreadsPinningAndLoad) {
  ScratchFolder folder;
  WritePngSequence(MovingClip(kWidth, kHeight, kFrames, 3.5f, 1.5f, false), folder / "in_%02d.png",
                   0);
  const std::string input = folder / "in_%02d.png";
  for (const std::string extension : {"mp4", "avi"}) {
    SCOPED_TRACE(extension);
    std::string first;
    for (size_t i = 0; i < std::size(kRuns); ++i) {
      const VideoRun& run = kRuns[i];
      SCOPED_TRACE(run.name);
      const std::string output = folder / ("out" + std::to_string(i) + "." + extension);
      std::unique_ptr<BackgroundProgram> beside;
      if (run.beside_another_render) {
        beside = std::make_unique<BackgroundProgram>(
            TAVRIN_BLUR_PATH, RenderArguments(input, folder / ("beside." + extension), {}));
      }
      const ProgramRun result = RunRender(run, input, output);
      ASSERT_EQ(result.exit_status, 0) << result.err;
      if (beside) {
        ASSERT_EQ(beside->Wait().exit_status, 0);
      }
      const std::string bytes = ReadFileBytes(output);
      ASSERT_FALSE(bytes.empty());
      if (first.empty()) {
        first = bytes;
      } else {
        EXPECT_TRUE(bytes == first) << output << " differs from the first run's file";
      }
    }
  }
}

}  // namespace
