// --describe tells what a run would render without writing anything, with the
// run's own errors; --hold-lock holds a run's output locks while its standard
// input stays open, so that other runs on the output are refused meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/cli/cli_test_support.h"

namespace {

// Also checks that the run succeeded with nothing on standard error. These are EXPECTs, so a
// failed run still returns its output and the caller's comparison goes on.
std::string DescriptionOf(const std::vector<std::string>& arguments) {
  std::vector<std::string> all{"--describe"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  const ToolRun run = RunTool(all);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  return run.out;
}

TEST(DescribeTest, TellsTheFramesSizeRateAndKindOfTheRun) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder / "shot");
  // Nine frames numbered 7 to 15, with varying alpha, so the expected first number differs from
  // both 0 and 1.
  WritePngSequence(MovingClip(40, 24, 9, 1.5f, 0.5f, true), folder / "shot/%03d.png", 7);
  // The clip has 31 video frames and a sound track, so it can show when audio is reported and when
  // it is not.
  const ProgramRun clip = RunProgram(
      "ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30",
                 "-f", "lavfi", "-i", "sine", "-frames:v", "31", "-c:v", "libx264", "-c:a", "aac",
                 "-shortest", folder / "clip.mp4"});
  ASSERT_EQ(clip.exit_status, 0) << clip.err;

  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  };
  // The frame count is what remains after --start, limited by --count: 9 - 2 = 7 although 50 are
  // asked for, and 31 - 20 = 11. first_number stays 7 with --start 2, as it is the sequence's own
  // first number. 29.97 is reported as the exact 30000/1001. The last case has no audio despite
  // the clip's sound track, because its output is an image sequence.
  const Case cases[] = {
      {{folder / "shot/%03d.png", folder / "out/%04d.png"},
       R"({"frames": 9, "first_number": 7, "input_kind": "sequence", )"
       R"("output_kind": "sequence", "alpha": true, "audio": false, "rate": "25/1", "width": 40, "height": 24})"},
      {{"--start", "2", "--count", "50", "--fps", "29.97", folder / "shot/%03d.png",
        folder / "out.mov"},
       R"({"frames": 7, "first_number": 7, "input_kind": "sequence", )"
       R"("output_kind": "video", "alpha": true, "audio": false, "rate": "30000/1001", "width": 40, "height": 24})"},
      {{"--start", "20", folder / "clip.mp4", folder / "out.mkv"},
       R"({"frames": 11, "first_number": 0, "input_kind": "video", )"
       R"("output_kind": "video", "alpha": false, "audio": true, "rate": "30/1", "width": 64, "height": 48})"},
      {{"--count", "4", folder / "clip.mp4", folder / "out/%04d.png"},
       R"({"frames": 4, "first_number": 0, "input_kind": "video", )"
       R"("output_kind": "sequence", "alpha": false, "audio": false, "rate": "30/1", "width": 64, "height": 48})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    EXPECT_EQ(DescriptionOf(c.arguments), c.expected + "\n");
  }
  // Nothing was written, no folder made.
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"clip.mp4", "shot"}));

  // The frames told are the frames a run writes.
  const ToolRun run = RunTool({"--start", "20", folder / "clip.mp4", folder / "out.mkv"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.err.find("wrote 11 frames"), std::string::npos) << run.err;
}

TEST(DescribeTest, BadOptionsGiveTheRunsErrorAndStatus) {
  ScratchFolder folder;
  WritePngSequence(MovingClip(16, 16, 3, 1.0f, 0.0f, false), folder / "%04d.png", 1);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  // Status 2 goes with unusable options or output names, and 1 with input that is missing or too
  // short. --start counts from 0, so with three frames the last valid value is 2 and 3 is already
  // past the end, even though the files are numbered 1 to 3.
  const Case cases[] = {
      {{"-a", "11", folder / "%04d.png", folder / "out.mkv"}, 2, "outside 0 to 10"},
      {{folder / "%04d.png", folder / "out.txt"}, 2, "not a video file type that can be written"},
      {{folder / "%04d.png", folder / "%04d.png"}, 2, "would overwrite INPUT"},
      {{"--start", "3", folder / "%04d.png", folder / "out.mkv"}, 1,
       "--start 3 is past the end of"},
      {{folder / "missing.mp4", folder / "out.mkv"}, 1, "missing.mp4: No such file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"--describe"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ToolRun run = RunTool(arguments);
    SCOPED_TRACE(c.message);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Exactly one newline means the error is a single line, with no usage text after it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

// popen passes its command to a shell, so paths are put in single quotes. The text itself must not
// contain a single quote; the scratch paths used here have none.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A file that does not exist yet reads as an empty string, which the waiting loop below relies on.
std::string FileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(HoldLockTest, OtherRunsAreRefusedWhileStandardInputStaysOpen) {
  ScratchFolder folder;
  WritePngSequence(MovingClip(16, 16, 3, 1.0f, 0.0f, false), folder / "%04d.png", 1);
  const std::string output = folder / "out.mkv";
  const std::string said = folder / "said.txt";
  // Mode "w" makes this test the writer of the holder's standard input, which stays open until
  // pclose. Standard output goes to a file instead, because popen gives a pipe in one direction
  // only.
  FILE* holder = popen((std::string(TAVRIN_BLUR_PATH) + " --hold-lock " +
                        Quoted(folder / "%04d.png") + " " + Quoted(output) + " > " + Quoted(said))
                           .c_str(),
                       "w");
  ASSERT_NE(holder, nullptr);
  // The second run must not start before the lock is held, so this polls for the holder's message
  // for up to about 5 seconds (500 waits of 10 ms) and goes on as soon as it appears.
  for (int i = 0; i < 500 && FileText(said).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(FileText(said), "locked\n");
  const ToolRun refused = RunTool({"--quiet", folder / "%04d.png", output});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.err.find("is being written by another tavrin-blur run"), std::string::npos)
      << refused.err;
  // Neither the holder nor the refused run may have created the output.
  EXPECT_FALSE(FileExists(output));

  EXPECT_EQ(pclose(holder), 0);  // standard input closed: the holder ends
  // pclose has waited for the holder to exit, so the same command that was refused must now
  // succeed.
  const ToolRun after = RunTool({"--quiet", folder / "%04d.png", output});
  EXPECT_EQ(after.exit_status, 0) << after.err;
  // The list is exact, so a lock or temporary file left beside the output would fail here.
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"0001.png", "0002.png", "0003.png",
                                                        "out.mkv", "said.txt"}));
}

}  // namespace
