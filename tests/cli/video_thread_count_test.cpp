// An .mp4 (H.264 on x264's frame threads) is the same file whatever the machine
// gives the run: any --threads or TAVRIN_THREADS, pinned to one processor or
// not, with another render running beside it.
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

struct Mp4Run {
  const char* name;
  std::vector<std::string> before_program;  // taskset and its processor list, or nothing
  std::vector<std::string> threads_option;  // --threads N, or nothing
  const char* threads_variable;             // TAVRIN_THREADS, or null
  bool beside_another_render;
};

const Mp4Run kMp4Runs[] = {
    {"every processor", {}, {}, nullptr, false},
    {"one thread", {}, {"--threads", "1"}, nullptr, false},
    {"TAVRIN_THREADS=7", {}, {}, "7", false},
    {"pinned to one processor", {"taskset", "-c", "0"}, {}, nullptr, false},
    {"beside another render", {}, {"--threads", "16"}, nullptr, true},
};

std::vector<std::string> Mp4Arguments(const std::string& input, const std::string& output,
                                      const std::vector<std::string>& threads_option) {
  std::vector<std::string> arguments = {"--quiet", "--plugin", TAVRIN_PLUGIN_PATH};
  arguments.insert(arguments.end(), threads_option.begin(), threads_option.end());
  arguments.insert(arguments.end(), {input, output});
  return arguments;
}

ProgramRun RunMp4(const Mp4Run& run, const std::string& input, const std::string& output) {
  std::vector<std::string> arguments = Mp4Arguments(input, output, run.threads_option);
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

TEST(VideoThreadCountTest, AnMp4IsTheSameBytesOnAnyThreadsPinningAndLoad) {
  ScratchFolder folder;
  WritePngSequence(MovingClip(kWidth, kHeight, kFrames, 3.5f, 1.5f, false), folder / "in_%02d.png",
                   0);
  const std::string input = folder / "in_%02d.png";
  std::string first;
  for (size_t i = 0; i < std::size(kMp4Runs); ++i) {
    const Mp4Run& run = kMp4Runs[i];
    SCOPED_TRACE(run.name);
    const std::string output = folder / ("out" + std::to_string(i) + ".mp4");
    std::unique_ptr<BackgroundProgram> beside;
    if (run.beside_another_render) {
      beside = std::make_unique<BackgroundProgram>(
          TAVRIN_BLUR_PATH, Mp4Arguments(input, folder / "beside.mp4", {}));
    }
    const ProgramRun result = RunMp4(run, input, output);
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

}  // namespace
