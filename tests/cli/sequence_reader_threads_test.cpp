// An image sequence decoded several frames at once: the reader in the test's own
// process (so the thread sanitizer sees it) delivers the same frames at every
// thread count and fails at a damaged or resized frame with the same message as on
// one thread; the program writes the same files at 1 and at 4 threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "cli/base/cli_error.h"
#include "cli/media/ffmpeg_util.h"
#include "cli/media/scaler_picture.h"
#include "cli/media/video_reader.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/file_bytes.h"

namespace {

constexpr int kFrames = 11;
const int kThreadCounts[] = {2, 3, 8};

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Reading {
  std::vector<HostFrame> frames;
  std::string error;  // empty when the reader came to the end
};

// Every frame from `skip` on, in host frames laid out as the program's pools lay
// them out (the scaler writes straight into them).
Reading ReadSequence(const std::string& pattern, int threads, int64_t skip = 0) {
  Reading reading;
  try {
    VideoReader reader(pattern, ReaderOptions{FrameRate{25, 1}, skip, threads});
    const int32_t width = reader.info().width;
    for (;;) {
      HostFrame frame(width, reader.info().height, ScalerRowBytes(width));
      if (!reader.ReadFrame(&frame)) break;
      reading.frames.push_back(std::move(frame));
    }
  } catch (const CliError& error) {
    reading.error = error.what();
  }
  return reading;
}

class SequenceReaderThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override { SilenceFfmpegLog(); }  // the damaged files are meant
  ScratchFolder folder_;
};

TEST_F(SequenceReaderThreadsTest, EveryThreadCountDeliversTheSameFrames) {
  struct Case {
    const char* name;
    int32_t width;
    int32_t height;
    bool with_alpha;  // RGBA files, else RGB
    int64_t skip;
  };
  const Case cases[] = {
      {"odd size with alpha", 37, 23, true, 0},
      {"opaque", 40, 24, false, 0},
      {"opened at frame 4", 37, 23, false, 4},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string pattern = folder_ / (std::string("c") + std::to_string(&test - cases) + "_%02d.png");
    const std::vector<HostFrame> clip =
        MovingClip(test.width, test.height, kFrames, 1.5f, 0.5f, test.with_alpha);
    WritePngSequence(clip, pattern, 0);
    const Reading one = ReadSequence(pattern, 1, test.skip);
    ASSERT_EQ(one.error, "");
    ASSERT_EQ(one.frames.size(), clip.size() - static_cast<size_t>(test.skip));
    for (size_t i = 0; i < one.frames.size(); ++i) {
      ASSERT_EQ(FirstDifference(clip[i + static_cast<size_t>(test.skip)], one.frames[i]), "")
          << "frame " << i;
    }
    for (int threads : kThreadCounts) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const Reading many = ReadSequence(pattern, threads, test.skip);
      EXPECT_EQ(many.error, "");
      EXPECT_EQ(CompareClips(one.frames, many.frames), "");
    }
  }
}

// The frames before the bad one arrive, then the same error as on one thread,
// naming the frame, wherever it lies: first, middle, among the last frames that
// are still decoding when the files run out, last.
TEST_F(SequenceReaderThreadsTest, ABadFrameFailsAsOnOneThreadWherever) {
  const std::vector<HostFrame> clip = MovingClip(36, 20, kFrames, 1.0f, 0.0f, false);
  struct Damage {
    const char* name;
    std::function<std::string(const std::string&)> apply;
    const char* message;
  };
  const Damage damages[] = {
      {"cut short", [](const std::string& bytes) { return bytes.substr(0, bytes.size() / 3); },
       "cannot decode frame "},
      {"not an image", [](const std::string&) { return std::string("garbage"); },
       "cannot decode frame "},
  };
  for (const int bad : {0, 5, 9, 10}) {
    for (const Damage& damage : damages) {
      SCOPED_TRACE(std::string(damage.name) + " at frame " + std::to_string(bad));
      ScratchFolder folder;
      const std::string pattern = folder / "f_%02d.png";
      WritePngSequence(clip, pattern, 0);
      const std::string bad_file = folder / ((bad < 10 ? "f_0" : "f_") + std::to_string(bad) + ".png");
      WriteBytes(bad_file, damage.apply(ReadFileBytes(bad_file)));
      const Reading one = ReadSequence(pattern, 1);
      ASSERT_NE(one.error.find(damage.message + std::to_string(bad) + " of"), std::string::npos)
          << one.error;
      EXPECT_EQ(one.frames.size(), static_cast<size_t>(bad));
      for (int threads : kThreadCounts) {
        const Reading many = ReadSequence(pattern, threads);
        EXPECT_EQ(many.error, one.error) << threads << " threads";
        EXPECT_EQ(CompareClips(one.frames, many.frames), "") << threads << " threads";
      }
    }
  }
  // A frame of another size is refused by name.
  const std::string pattern = folder_ / "s_%02d.png";
  WritePngSequence(clip, pattern, 0);
  WritePngSequence({PatternFrame(41, 20, 0.0f, 0.0f, false)}, pattern, 6);
  const Reading one = ReadSequence(pattern, 1);
  ASSERT_NE(one.error.find("s_06.png is 41x20"), std::string::npos) << one.error;
  for (int threads : kThreadCounts) {
    const Reading many = ReadSequence(pattern, threads);
    EXPECT_EQ(many.error, one.error) << threads << " threads";
    EXPECT_EQ(many.frames.size(), 6u) << threads << " threads";
  }
}

TEST_F(SequenceReaderThreadsTest, TheProgramWritesTheSameFilesAtOneAndFourThreads) {
  const std::string input = folder_ / "in_%02d.png";
  const std::string motion = folder_ / "motion_%02d.png";
  WritePngSequence(MovingClip(48, 32, 7, 1.5f, 0.75f, true), input, 0);
  WritePngSequence(MovingClip(48, 32, 7, -2.0f, 1.0f, false), motion, 0);
  const std::vector<std::vector<std::string>> runs = {{input}, {input, "-m", motion}};
  for (size_t run = 0; run < runs.size(); ++run) {
    std::string first_bytes[7];
    for (const char* threads : {"1", "4"}) {
      SCOPED_TRACE(std::to_string(run) + " at " + threads + " threads");
      const std::string output = folder_ / ("out" + std::to_string(run) + "_" + threads + "_%02d.png");
      std::vector<std::string> arguments = {"--quiet", "--plugin", TAVRIN_PLUGIN_PATH, "--threads",
                                            threads};
      arguments.insert(arguments.end(), runs[run].begin(), runs[run].end());
      arguments.push_back(output);
      const ToolRun result = RunTool(arguments);
      ASSERT_EQ(result.exit_status, 0) << result.err;
      for (int i = 0; i < 7; ++i) {
        const std::string bytes = ReadFileBytes(
            folder_ / ("out" + std::to_string(run) + "_" + threads + "_0" + std::to_string(i) + ".png"));
        ASSERT_FALSE(bytes.empty()) << "frame " << i;
        if (first_bytes[i].empty()) first_bytes[i] = bytes;
        EXPECT_EQ(bytes, first_bytes[i]) << "frame " << i;
      }
    }
  }
  // A damaged frame in the middle ends both runs with the same message.
  std::filesystem::resize_file(folder_ / "in_03.png", 100);
  std::string first_error;
  for (const char* threads : {"1", "4"}) {
    const ToolRun result = RunTool({"--quiet", "--plugin", TAVRIN_PLUGIN_PATH, "--threads", threads,
                                    input, folder_ / "bad.mkv"});
    EXPECT_EQ(result.exit_status, 1) << threads << " threads";
    EXPECT_NE(result.err.find("cannot decode frame 3 of " + input), std::string::npos) << result.err;
    if (first_error.empty()) first_error = result.err;
    EXPECT_EQ(result.err, first_error) << threads << " threads";
    EXPECT_FALSE(FileExists(folder_ / "bad.mkv"));
  }
}

}  // namespace
