// "-" as INPUT and OUTPUT, with the real ffmpeg on either side of the pipe as
// FFmpeg's users chain programs, and the progress a run writes when standard
// error is a log.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"

namespace {

constexpr int kFrames = 12;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

class StandardStreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A lossless clip of moving texture; its file-to-file render is the reference.
    clip_ = folder_ / "in.mkv";
    const ProgramRun made = RunProgram(
        "ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                   "testsrc2=size=96x64:rate=25:duration=" + std::to_string(kFrames / 25.0),
                   "-c:v", "ffv1", clip_});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    const ToolRun reference = RunTool({"--quiet", clip_, folder_ / "reference.mkv"});
    ASSERT_EQ(reference.exit_status, 0) << reference.err;
    reference_ = ReadAllFrames(folder_ / "reference.mkv");
    ASSERT_EQ(reference_.size(), static_cast<size_t>(kFrames));
  }

  // Runs `command` in bash in the scratch folder, tavrin-blur as $T.
  ProgramRun Shell(const std::string& command) {
    return RunProgram("bash", {"-c", "set -o pipefail; cd " + Quoted(folder_.path()) + " && " + command},
                      {{"T", TAVRIN_BLUR_PATH}});
  }

  ScratchFolder folder_;
  std::string clip_;
  std::vector<HostFrame> reference_;
};

TEST_F(StandardStreamsTest, APipeThroughFfmpegGivesTheFramesOfAFileRender) {
  const ProgramRun piped = Shell(
      "ffmpeg -v error -i in.mkv -c:v ffv1 -f nut - | \"$T\" - - | ffmpeg -v error -i - -c:v ffv1 out.mkv");
  ASSERT_EQ(piped.exit_status, 0) << piped.err;
  EXPECT_EQ(CompareClips(reference_, ReadAllFrames(folder_ / "out.mkv")), "");
  // The line as FFmpeg's users write it, H.264 on both ends.
  const ProgramRun plain = Shell(
      "ffmpeg -v error -i in.mkv in.mp4 && ffmpeg -v error -i in.mp4 -f nut - | \"$T\" - - | "
      "ffmpeg -v error -i - out.mp4");
  ASSERT_EQ(plain.exit_status, 0) << plain.err;
  EXPECT_EQ(ReadAllFrames(folder_ / "out.mp4").size(), static_cast<size_t>(kFrames));
}

// Standard input in every container FFmpeg reads from a pipe; the lossless ones
// give exactly the reference's frames.
TEST_F(StandardStreamsTest, StandardInputTakesTheContainersFfmpegPipes) {
  const struct {
    const char* ffmpeg_output;
    bool lossless;
  } cases[] = {
      {"-c:v ffv1 -f nut", true},
      {"-c:v ffv1 -f matroska", true},
      {"-pix_fmt yuv444p -f yuv4mpegpipe", false},
      {"-c:v mpeg2video -q:v 2 -f mpegts", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.ffmpeg_output);
    const ProgramRun run = Shell(std::string("rm -f out.mkv; ffmpeg -v error -i in.mkv ") +
                                 test.ffmpeg_output + " - | \"$T\" --quiet - out.mkv");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<HostFrame> frames = ReadAllFrames(folder_ / "out.mkv");
    EXPECT_EQ(frames.size(), static_cast<size_t>(kFrames));
    if (test.lossless) {
      EXPECT_EQ(CompareClips(reference_, frames), "");
    }
  }
}

// Standard output holds the stream alone (progress and notes go to standard
// error), in the container --format names.
TEST_F(StandardStreamsTest, StandardOutputHoldsTheStreamInTheFormatAsked) {
  const struct {
    const char* arguments;
    const char* stream;  // ffprobe's codec and pixel format
    bool lossless;
  } cases[] = {
      {"", "utvideo,gbrap", true},
      {"--format mkv", "utvideo,gbrap", true},
      {"--format y4m", "rawvideo,yuv444p", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.arguments);
    const ProgramRun run = Shell(std::string("\"$T\" ") + test.arguments +
                                 " in.mkv - > stream.out 2> stream.err && ffprobe -v error "
                                 "-show_entries stream=codec_name,pix_fmt -of csv=p=0 stream.out");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(test.stream) + "\n");
    const std::vector<HostFrame> frames = ReadAllFrames(folder_ / "stream.out");
    EXPECT_EQ(frames.size(), static_cast<size_t>(kFrames));
    if (test.lossless) {
      EXPECT_EQ(CompareClips(reference_, frames), "");
    }
    std::ifstream errors(folder_ / "stream.err");
    const std::string said((std::istreambuf_iterator<char>(errors)), {});
    EXPECT_NE(said.find("wrote 12 frames to standard output"), std::string::npos) << said;
  }
}

TEST_F(StandardStreamsTest, ALogGetsProgressLinesAndProgressGetsKeyValueBlocks) {
  const ToolRun logged = RunTool({"-y", "--progress", folder_ / "progress.txt", clip_, folder_ / "out.mkv"});
  ASSERT_EQ(logged.exit_status, 0) << logged.err;
  EXPECT_NE(logged.err.find("tavrin-blur: frame 1/12, "), std::string::npos) << logged.err;
  std::ifstream file(folder_ / "progress.txt");
  const std::string blocks((std::istreambuf_iterator<char>(file)), {});
  const std::string last = blocks.substr(blocks.rfind("frame="));
  EXPECT_EQ(last.rfind("frame=12\ntotal_frames=12\nfps=", 0), 0u) << blocks;
  EXPECT_NE(last.find("\nout_time=00:00:00.480000\nprogress=end\n"), std::string::npos) << blocks;

  const ToolRun quiet = RunTool({"-y", "--quiet", clip_, folder_ / "out.mkv"});
  ASSERT_EQ(quiet.exit_status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
}

}  // namespace
