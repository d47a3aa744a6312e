// The module run by the real FFmpeg and melt on clips the tests make, compared
// byte for byte with tavrin-blur on the same frames (PNG in, PNG out, lossless).
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"
#include "tests/frei0r/filtered_clip.h"
#include "tests/support/program_run.h"

namespace {

const std::vector<std::pair<std::string, std::string>> kFrei0rPath = {
    {"FREI0R_PATH", TAVRIN_FREI0R_MODULE_DIR}};

// A clip written as a PNG sequence, and what tavrin-blur makes of it.
class HostProgramTest : public testing::Test {
 protected:
  void WriteClip(const std::vector<HostFrame>& frames) {
    clip_ = frames;
    WritePngSequence(frames, input_pattern(), 1);
  }
  std::string input_pattern() const { return folder_ / "in%04d.png"; }
  std::string output_pattern() const { return folder_ / "out%04d.png"; }

  std::vector<HostFrame> RenderWithTool(const std::string& amount, const std::string& quality) {
    const ToolRun run = RunTool(
        {"--quiet", "-a", amount, "-q", quality, input_pattern(), folder_ / "tool%04d.png"});
    if (run.exit_status != 0) ADD_FAILURE() << "tavrin-blur: " << run.err;
    return ReadAllFrames(folder_ / "tool%04d.png");
  }

  // The PNG sequence as a lossless FFV1 clip at `rate` frames per second (melt
  // wants a video: its image sequences need a frame rate of their own).
  std::string MatroskaInput(const std::string& rate = "25") {
    const std::string path = folder_ / "in.mkv";
    const ProgramRun run = RunProgram(TAVRIN_FFMPEG_PATH,
                                      {"-nostdin", "-v", "error", "-framerate", rate, "-i",
                                       input_pattern(), "-c:v", "ffv1", "-pix_fmt", "bgra", path},
                                      {});
    if (run.exit_status != 0) ADD_FAILURE() << "ffmpeg: " << run.err;
    return path;
  }

  std::vector<HostFrame> RenderClipWithTool(const std::string& input, const std::string& amount) {
    const ToolRun run = RunTool({"--quiet", "-a", amount, input, folder_ / "tool%04d.png"});
    if (run.exit_status != 0) ADD_FAILURE() << "tavrin-blur: " << run.err;
    return ReadAllFrames(folder_ / "tool%04d.png");
  }

  ScratchFolder folder_;
  std::vector<HostFrame> clip_;
};

struct FfmpegCase {
  std::string name;
  int32_t width, height;
  bool with_alpha;
  std::string filter_params;    // FFmpeg's positional frei0r parameters
  std::string amount, quality;  // the same for tavrin-blur
};

void PrintTo(const FfmpegCase& c, std::ostream* os) { *os << c.name; }

class FfmpegFilterTest : public HostProgramTest, public testing::WithParamInterface<FfmpegCase> {};

// 720 x 528 is a size at which FFmpeg 5.1 passes no time (the same placeholder
// for every frame); at 64 x 48 it passes n x 40 ms. The RealTimes run is the
// FFmpeg command line of docs/integrations.md.
TEST_P(FfmpegFilterTest, FramesEqualTavrinBlurFromTheSecond) {
  const FfmpegCase& c = GetParam();
  WriteClip(MovingClip(c.width, c.height, 5, 2.0f, 1.0f, c.with_alpha));
  const ProgramRun run =
      RunProgram(TAVRIN_FFMPEG_PATH,
                 {"-nostdin", "-v", "error", "-i", input_pattern(), "-vf",
                  "frei0r=filter_name=tavrin_motion_blur:filter_params=" + c.filter_params,
                  "-fps_mode", "passthrough", output_pattern()},
                 kFrei0rPath);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<HostFrame> expected = RenderWithTool(c.amount, c.quality);
  ASSERT_EQ(expected.size(), clip_.size());
  EXPECT_EQ(CompareClips(FilteredFromTheSecond(clip_, expected), ReadAllFrames(output_pattern())),
            "");
  EXPECT_NE(expected[1], clip_[1]) << "nothing was blurred";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FfmpegFilterTest,
    testing::Values(FfmpegCase{"RealTimes", 64, 48, true, "0.25|y", "2.5", "high"},
                    FfmpegCase{"NoTimes", 720, 528, true, "0.1|y", "1", "high"},
                    FfmpegCase{"LowQualityOpaque", 96, 56, false, "0.1|n", "1", "low"}),
    [](const testing::TestParamInfo<FfmpegCase>& info) { return info.param.name; });

// A frame dropped before the filter: the frame after the gap passes unblurred,
// the rest equal tavrin-blur's.
TEST_F(HostProgramTest, FfmpegFrameAfterADroppedFramePassesUnblurred) {
  WriteClip(MovingClip(64, 48, 7, 2.0f, 1.0f, true));
  const ProgramRun run = RunProgram(
      TAVRIN_FFMPEG_PATH,
      {"-nostdin", "-v", "error", "-i", input_pattern(), "-vf",
       "select=not(eq(n\\,3)),frei0r=filter_name=tavrin_motion_blur:filter_params=0.25|y",
       "-fps_mode", "passthrough", output_pattern()},
      kFrei0rPath);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<HostFrame> filtered = ReadAllFrames(output_pattern());
  const std::vector<HostFrame> expected = RenderWithTool("2.5", "high");
  ASSERT_EQ(filtered.size(), clip_.size() - 1);
  const size_t source[] = {0, 1, 2, 4, 5, 6};  // the input frame of each output frame
  for (size_t i = 0; i < filtered.size(); ++i) {
    const size_t n = source[i];
    const bool unblurred = n == 0 || n == 4;
    EXPECT_EQ(FirstDifference(unblurred ? clip_[n] : expected[n], filtered[i]), "")
        << "output frame " << i << " (input frame " << n << ")";
  }
}

// A Matroska clip at 29.97 fps: FFmpeg passes its times in whole milliseconds
// (0, 33, 67, 100, ...), each still one frame after the other.
TEST_F(HostProgramTest, FfmpegWholeMillisecondTimesFromMatroska) {
  WriteClip(MovingClip(64, 48, 6, 2.0f, 1.0f, true));
  const std::string input = MatroskaInput("30000/1001");
  const ProgramRun run = RunProgram(TAVRIN_FFMPEG_PATH,
                                    {"-nostdin", "-v", "error", "-i", input, "-vf",
                                     "frei0r=filter_name=tavrin_motion_blur:filter_params=0.1|y",
                                     "-fps_mode", "passthrough", output_pattern()},
                                    kFrei0rPath);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<HostFrame> expected = RenderClipWithTool(input, "1");
  ASSERT_EQ(expected.size(), clip_.size());
  EXPECT_EQ(CompareClips(FilteredFromTheSecond(clip_, expected), ReadAllFrames(output_pattern())),
            "");
}

// Sequential export (the melt command line of docs/integrations.md): every frame but the first
// equals tavrin-blur's.
TEST_F(HostProgramTest, MeltSequentialExportEqualsTavrinBlur) {
  WriteClip(MovingClip(64, 48, 6, 2.0f, 1.0f, true));  // straight alpha kept throughout
  const ProgramRun run = RunProgram(
      TAVRIN_MELT_PATH,
      {"-silent", "-quiet", MatroskaInput(), "-filter", "frei0r.tavrin_motion_blur", "0=0.25",
       "1=1", "-consumer", "avformat:" + output_pattern(), "vcodec=png", "pix_fmt=rgba"},
      kFrei0rPath);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<HostFrame> expected = RenderWithTool("2.5", "high");
  ASSERT_EQ(expected.size(), clip_.size());
  EXPECT_EQ(CompareClips(FilteredFromTheSecond(clip_, expected), ReadAllFrames(output_pattern())),
            "");
}

struct MeltParallelCase {
  std::string name;
  std::vector<std::string> filter_properties;
  std::vector<std::string> consumer_properties;
};

void PrintTo(const MeltParallelCase& c, std::ostream* os) { *os << c.name; }

class MeltParallelTest : public HostProgramTest,
                         public testing::WithParamInterface<MeltParallelCase> {};

// Parallel export (frames dealt to one instance per worker thread, out of order)
// and frames cut into strips: no crash, and every frame is either tavrin-blur's
// or the unblurred input, never blurred with a wrong previous frame.
TEST_P(MeltParallelTest, NeverBlursWithAWrongFrame) {
  WriteClip(MovingClip(64, 48, 16, 2.0f, 1.0f, false));
  std::vector<std::string> arguments = {"-silent", "-quiet", MatroskaInput(), "-filter",
                                        "frei0r.tavrin_motion_blur"};
  for (const std::string& p : GetParam().filter_properties) arguments.push_back(p);
  arguments.insert(arguments.end(),
                   {"-consumer", "avformat:" + output_pattern(), "vcodec=png", "pix_fmt=rgba"});
  for (const std::string& p : GetParam().consumer_properties) arguments.push_back(p);
  const ProgramRun run = RunProgram(TAVRIN_MELT_PATH, arguments, kFrei0rPath);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<HostFrame> filtered = ReadAllFrames(output_pattern());
  const std::vector<HostFrame> expected = RenderWithTool("1", "high");
  ASSERT_EQ(filtered.size(), clip_.size());
  int blurred = 0;
  for (size_t i = 0; i < clip_.size(); ++i) {
    if (filtered[i] == clip_[i]) continue;
    ++blurred;
    EXPECT_EQ(FirstDifference(expected[i], filtered[i]), "")
        << "frame " << i << " is neither tavrin-blur's nor the input";
  }
  std::cout << blurred << " of " << clip_.size() << " frames blurred\n";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MeltParallelTest,
    testing::Values(MeltParallelCase{"FourWorkerThreads", {}, {"real_time=-4"}},
                    MeltParallelCase{"FramesInStrips", {"threads=3"}, {}},
                    MeltParallelCase{"StripsAndWorkers", {"threads=2"}, {"real_time=-3"}}),
    [](const testing::TestParamInfo<MeltParallelCase>& info) { return info.param.name; });

// Parallel export again and again, the filter's work on the core's own threads:
// melt's workers (real_time=-2, -4) with and without strips (threads=), each run
// killed if it has not finished within a time limit far above its normal second.
// Every run ends by itself, successfully, with every frame written.
//
// melt 7 has a start-up race of its own in a parallel export, seen just as often
// without any filter (about 1 run in 100 on a busy machine): its consumer stops
// before the first frame, and melt then either ends at once, successfully with
// no frame written, or waits for ever in its main loop while only its idle
// slice threads are left. A run that ends so, with no frame written, is run once
// more; one that writes a frame and does not end is a hang here.
TEST_F(HostProgramTest, MeltParallelExportNeverHangs) {
  constexpr int kRounds = 8;
  constexpr int kFrames = 10;
  constexpr int kStartUpRacesAllowed = 3;
  WriteClip(MovingClip(192, 144, kFrames, 2.0f, 1.0f, false));
  const std::string input = MatroskaInput();
  ProgramOptions options;
  options.time_limit_seconds = 20;
  struct Mode {
    const char* real_time;
    const char* strips;  // empty: none
  };
  const Mode modes[] = {{"-2", ""}, {"-4", ""}, {"-2", "threads=2"}, {"-4", "threads=3"}};
  int run_number = 0;
  int start_up_races = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (const Mode& mode : modes) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", real_time=" << mode.real_time
                                      << " " << mode.strips);
      for (;;) {
        const std::string folder = folder_ / ("run" + std::to_string(run_number++));
        std::filesystem::create_directories(folder);
        std::vector<std::string> arguments = {"-silent", "-quiet", input, "-filter",
                                              "frei0r.tavrin_motion_blur"};
        if (*mode.strips != '\0') arguments.push_back(mode.strips);
        arguments.insert(arguments.end(), {"-consumer", "avformat:" + folder + "/%04d.png",
                                           "vcodec=png", "pix_fmt=rgba",
                                           std::string("real_time=") + mode.real_time});
        const ProgramRun run = RunProgram(TAVRIN_MELT_PATH, arguments, kFrei0rPath, options);
        const auto files = std::filesystem::directory_iterator(folder);
        const auto written = std::distance(begin(files), end(files));
        const bool killed = run.exit_status == 128 + 9;
        if (written == 0 && (killed || run.exit_status == 0) &&
            start_up_races < kStartUpRacesAllowed) {
          ++start_up_races;  // melt's own race: no frame reached the filter
          continue;
        }
        ASSERT_EQ(run.exit_status, 0) << (killed ? "hung after " : "failed after ") << written
                                      << " frames: " << run.err;
        ASSERT_EQ(written, kFrames);
        break;
      }
    }
  }
  std::cout << start_up_races << " runs met melt's start-up race\n";
}

}  // namespace
