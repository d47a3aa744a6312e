// Outputs that must not cost the user a file: outputs that would replace an
// input or each other, two runs on one output, image types, leftovers of killed
// runs, signals, and the folders of sequence outputs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/output/atomic_output.h"
#include "cli/output/record_lock.h"
#include "cli/output/sequence_pattern.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/file_bytes.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int32_t kWidth = 48;
constexpr int32_t kHeight = 32;

// Every entry under `folder` (recursively) with its size and modification time,
// hidden files included: what a run that must write nothing leaves unchanged.
std::string Snapshot(const std::string& folder) {
  std::vector<std::string> lines;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat status;
    lstat(entry.path().c_str(), &status);
    lines.push_back(entry.path().string() + " " + std::to_string(status.st_size) + " " +
                    std::to_string(status.st_mtim.tv_sec) + "." +
                    std::to_string(status.st_mtim.tv_nsec));
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<std::string> HiddenEntries(const std::string& folder) {
  std::vector<std::string> hidden;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string()[0] == '.') hidden.push_back(entry.path().string());
  }
  return hidden;
}

// Renders held by the test module: from frame `from_frame` on, each waits until
// the file `release_file` exists, so that a test meets the run under way however
// fast it would be.
struct RenderHold {
  int64_t from_frame;
  std::string release_file;
  void Release() const { std::ofstream(release_file).put('\n'); }
};

// A run started in the background, its standard error into `stderr_fd` (or a
// file when -1); with `hold`, through the test module that holds its renders.
class BackgroundRun {
 public:
  BackgroundRun(std::vector<std::string> arguments, int stderr_fd = -1,
                const std::optional<RenderHold>& hold = std::nullopt) {
    arguments.insert(arguments.begin(), {TAVRIN_BLUR_PATH, "--plugin",
                                         hold ? TAVRIN_FAULTY_EFFECT_PATH : TAVRIN_PLUGIN_PATH});
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> settings;
    if (hold) {
      settings = {"TAVRIN_TEST_HOLD_FROM_FRAME=" + std::to_string(hold->from_frame),
                  "TAVRIN_TEST_RELEASE_FILE=" + hold->release_file};
    }
    std::vector<char*> environment;
    for (std::string& setting : settings) environment.push_back(setting.data());
    for (char** variable = environ; *variable != nullptr; ++variable) {
      environment.push_back(*variable);
    }
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stderr_fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, TAVRIN_BLUR_PATH, &actions, nullptr, argv.data(),
                    environment.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~BackgroundRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  pid_t pid() const { return pid_; }
  // The exit status, or 128 + signal.
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
};

// Waits (up to 30 s) until a hidden temporary of a frame or video exists in `folder`.
bool WaitForTemporary(const std::string& folder) {
  for (int tries = 0; tries < 600; ++tries) {
    for (const std::string& path : HiddenEntries(folder)) {
      if (path.size() > 5 && path.compare(path.size() - 5, 5, ".part") == 0) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Waits (up to 30 s) until `path` exists.
bool WaitForFile(const std::string& path) {
  for (int tries = 0; tries < 600 && !FileExists(path); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return FileExists(path);
}

// Whether another process holds a lock on bytes `start` to `start + length` of
// the file open at `descriptor` that a lock of `type` would meet.
bool LockedByOther(int descriptor, short type, off_t start, off_t length) {
  struct flock conflict;
  return FindRecordConflict(descriptor, type, start, length, conflict);
}

// Waits (up to 30 s) until some process holds its frames' lock on the lock file
// `lock_path` and is done taking it: the top byte, which a run holds while it
// takes its lock and writes its holder line (or removes the file), is free again,
// so a run refused from then on names the holder.
bool WaitForLockHolder(const std::string& lock_path) {
  constexpr off_t kTop = std::numeric_limits<off_t>::max();
  for (int tries = 0; tries < 30000; ++tries) {
    const int descriptor = open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0) {
      const bool held = LockedByOther(descriptor, F_RDLCK, 0, kTop) &&
                        !LockedByOther(descriptor, F_WRLCK, kTop, 1);
      close(descriptor);
      if (held) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A run whose renders are held (RenderHold) from its first frame, so that other
// runs meet its locks (on the lock files `lock_paths`, which it takes before it
// renders) for as long as the test needs; released and waited for by Finish().
class HeldRun {
 public:
  HeldRun(std::vector<std::string> arguments, const std::vector<std::string>& lock_paths,
          const std::string& release_file)
      : hold_{0, release_file}, run_(std::move(arguments), -1, hold_) {
    held_ = run_.pid() > 0;
    for (const std::string& lock_path : lock_paths) held_ = held_ && WaitForLockHolder(lock_path);
  }
  bool held() const { return held_; }
  pid_t pid() const { return run_.pid(); }
  int Finish() {
    hold_.Release();
    return run_.Wait();
  }

 private:
  RenderHold hold_;
  BackgroundRun run_;
  bool held_ = false;
};

// Where an OpenEXR file's floats first differ from the 8-bit frame's values / 255
// ("" when nowhere), read with the ffmpeg program in the file's own float format.
std::string FirstFloatDifference(const HostFrame& frame, const std::string& exr_path) {
  const std::string command =
      "ffmpeg -v error -i '" + exr_path + "' -f rawvideo -pix_fmt gbrapf32le -";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot run ffmpeg";
  const size_t plane = static_cast<size_t>(frame.width()) * frame.height();
  std::vector<float> values(plane * 4);
  const size_t got = fread(values.data(), sizeof(float), values.size(), pipe);
  pclose(pipe);
  if (got != values.size()) return "ffmpeg gave " + std::to_string(got) + " floats";
  for (int32_t y = 0; y < frame.height(); ++y) {
    for (int32_t x = 0; x < frame.width(); ++x) {
      const PF_Pixel& p = frame.at(x, y);
      const size_t i = static_cast<size_t>(y) * frame.width() + x;
      const float expected[4] = {p.green / 255.0f, p.blue / 255.0f, p.red / 255.0f,
                                 p.alpha / 255.0f};
      for (int c = 0; c < 4; ++c) {
        if (values[c * plane + i] != expected[c]) {
          return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") plane " +
                 std::to_string(c) + ": " + std::to_string(values[c * plane + i]) + " instead of " +
                 std::to_string(expected[c]);
        }
      }
    }
  }
  return "";
}

class OutputSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WritePngSequence(MovingClip(kWidth, kHeight, 3, 1.0f, 0.5f, true), folder_ / "in_%d.png", 0);
  }

  ToolRun Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--quiet", "--plugin", TAVRIN_PLUGIN_PATH});
    return RunTool(arguments);
  }

  ScratchFolder folder_;
};

TEST_F(OutputSafetyTest, OutputsThatWouldReplaceAFileOfTheRunAreRefused) {
  // Two small videos, a symlink and a hard link to them, a linked folder, frames
  // hard-linked under another pattern, and a still named as the demo's would be.
  ASSERT_EQ(Run({"-a", "0", folder_ / "in_%d.png", folder_ / "clip.mkv"}).exit_status, 0);
  ASSERT_EQ(Run({"-a", "0", folder_ / "in_%d.png", folder_ / "motion.mkv"}).exit_status, 0);
  fs::create_symlink(folder_ / "motion.mkv", folder_ / "link.mkv");
  fs::create_hard_link(folder_ / "clip.mkv", folder_ / "hard.mkv");
  fs::create_directory_symlink(folder_.path(), folder_ / "alias");
  fs::create_directory(folder_ / "linked");
  fs::create_hard_link(folder_ / "in_1.png", folder_ / "linked/frame_1.png");
  fs::copy_file(folder_ / "in_0.png", folder_ / "demo-before-after.png");
  fs::create_directory(folder_ / "sub");
  const std::string in = folder_ / "in_%d.png";
  const std::string clip = folder_ / "clip.mkv";
  const struct {
    const char* name;
    std::vector<std::string> arguments;
  } cases[] = {
      {"video over the motion clip", {"-m", folder_ / "motion.mkv", clip, folder_ / "motion.mkv"}},
      {"video over the motion clip through a symlink", {"-m", folder_ / "motion.mkv", clip, folder_ / "link.mkv"}},
      {"video over the input through a hard link", {clip, folder_ / "hard.mkv"}},
      {"video over the input through ..", {clip, folder_ / "sub/../clip.mkv"}},
      {"sequence over the input through a linked folder", {in, folder_ / "alias/in_%d.png"}},
      {"sequence over the input with other padding", {in, folder_ / "in_%04d.png"}},
      {"sequence over hard-linked input frames", {in, folder_ / "linked/frame_%d.png"}},
      {"sequence over the motion clip", {"-m", in, clip, folder_ / "alias/./in_%d.png"}},
      {"preview over the input frames", {"--flow-preview", in, in, folder_ / "out.mkv"}},
      {"preview over the output sequence", {"--flow-preview", folder_ / "o/%04d.png", in, folder_ / "o/%04d.png"}},
      {"preview that meets the output's names", {"--flow-preview", folder_ / "o/f1%d.png", in, folder_ / "o/f%d.png"}},
      {"preview with the output's names but other padding", {"--flow-preview", folder_ / "o/%d.png", in, folder_ / "o/%03d.png"}},
      {"demo still over the motion clip", {"--demo", "-m", folder_ / "demo-before-after.png", folder_ / "demo.mkv"}},
  };
  const std::string before = Snapshot(folder_.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = Run(c.arguments);
    EXPECT_EQ(run.exit_status, 2) << run.err;
    EXPECT_NE(run.err.find("would overwrite"), std::string::npos) << run.err;
    EXPECT_EQ(Snapshot(folder_.path()), before);
  }
}

TEST_F(OutputSafetyTest, SequenceAndFlowFoldersThatDoNotExistAreMade) {
  const ToolRun run = Run({"--flow-out", folder_ / "flow/a/%04d.flo", "--flow-preview",
                           folder_ / "preview/%04d.png", folder_ / "in_%d.png",
                           folder_ / "out/b/c/%04d.png"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  for (const char* file : {"out/b/c/0002.png", "flow/a/0002.flo", "preview/0002.png"}) {
    EXPECT_TRUE(FileExists(folder_ / file)) << file;
  }
  EXPECT_EQ(HiddenEntries(folder_.path()), std::vector<std::string>{});
  // A run that fails before writing leaves no folder behind.
  const ToolRun failed = Run({folder_ / "missing.mkv", folder_ / "new/folder/%04d.png"});
  EXPECT_EQ(failed.exit_status, 1) << failed.err;
  EXPECT_FALSE(FileExists(folder_ / "new"));
}

TEST_F(OutputSafetyTest, ASequenceIsWrittenInTheFormatItsExtensionNames) {
  const struct {
    const char* extension;
    std::string magic;  // the file's first bytes
    bool lossless;
  } cases[] = {
      {"png", "\x89PNG", true},
      {"tif", std::string("II*\0", 4), true},
      {"TIFF", std::string("II*\0", 4), true},
      {"exr", "\x76\x2f\x31\x01", true},
      {"dpx", "XPDS", true},
      {"tga", "", true},
      {"bmp", "BM", true},
      {"jpg", "\xff\xd8\xff", false},
  };
  const std::string reference = folder_ / "ref_%d.png";
  ASSERT_EQ(Run({folder_ / "in_%d.png", reference}).exit_status, 0);
  const std::vector<HostFrame> expected = ReadAllFrames(reference);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string pattern = folder_ / (std::string("out_") + c.extension + "_%d." + c.extension);
    const ToolRun run = Run({folder_ / "in_%d.png", pattern});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::string first = folder_ / (std::string("out_") + c.extension + "_0." + c.extension);
    EXPECT_EQ(ReadFileBytes(first).substr(0, c.magic.size()), c.magic);
    if (std::string(c.extension) == "exr") {
      EXPECT_EQ(FirstFloatDifference(expected[0], first), "");
    } else if (c.lossless) {
      EXPECT_EQ(CompareClips(expected, ReadAllFrames(pattern)), "");
    }
  }
}

TEST_F(OutputSafetyTest, ASequenceNameWithoutAKnownImageTypeIsAUsageError) {
  const std::string before = Snapshot(folder_.path());
  for (const char* name : {"seq/%04d.flo", "seq/%04d", "seq/%04d.mkv", "seq/%04d.xyz"}) {
    SCOPED_TRACE(name);
    const ToolRun run = Run({folder_ / "in_%d.png", folder_ / name});
    EXPECT_EQ(run.exit_status, 2) << run.err;
    EXPECT_NE(run.err.find("image file type"), std::string::npos) << run.err;
    EXPECT_EQ(Snapshot(folder_.path()), before);
  }
  const ToolRun flow = Run({"--flow-out", folder_ / "flow/%04d.png", folder_ / "in_%d.png",
                            folder_ / "out.mkv"});
  EXPECT_EQ(flow.exit_status, 2) << flow.err;
  EXPECT_EQ(Snapshot(folder_.path()), before);
}

TEST_F(OutputSafetyTest, AFailedSequenceSaysWhichFramesAreComplete) {
  // A folder where the third frame should go: the run fails on that frame.
  fs::create_directories(folder_ / "out/0002.png");
  const ToolRun run = Run({folder_ / "in_%d.png", folder_ / "out/%04d.png"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("complete under their final names: " + (folder_ / "out/0000.png") +
                         " to " + (folder_ / "out/0001.png") + " (2 files)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

TEST_F(OutputSafetyTest, ASecondRunOnTheSameOutputIsRefusedUntilTheFirstEnds) {
  fs::create_directory(folder_ / "demo");
  const std::string output = folder_ / "demo/demo.mkv";
  // Held from its second frame: it is under way until it is killed.
  BackgroundRun first({"--quiet", "--demo", output}, -1, RenderHold{1, folder_ / "release"});
  ASSERT_GT(first.pid(), 0);
  ASSERT_TRUE(WaitForTemporary(folder_ / "demo"));
  // Through another path to the same folder, too.
  fs::create_directory_symlink(folder_ / "demo", folder_ / "same");
  for (const std::string& second : {output, folder_ / "same/demo.mkv"}) {
    const ToolRun run = Run({folder_ / "in_%d.png", second});
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_NE(run.err.find("is being written by another tavrin-blur run (process " +
                           std::to_string(first.pid()) + ")"),
              std::string::npos)
        << run.err;
  }
  // Killed outright, the first run leaves its temporary and lock file; the lock
  // went with the process, and the next run clears what it left.
  kill(first.pid(), SIGKILL);
  EXPECT_EQ(first.Wait(), 128 + SIGKILL);
  EXPECT_EQ(HiddenEntries(folder_ / "demo").size(), 3u);  // video, still lock, video lock
  const ToolRun next = Run({folder_ / "in_%d.png", output});
  EXPECT_EQ(next.exit_status, 0) << next.err;
  EXPECT_EQ(HiddenEntries(folder_ / "demo"), std::vector<std::string>{});
}

TEST_F(OutputSafetyTest, OnlyTemporariesOfEndedProcessesOfThisMachineAreCleared) {
  // A process that has ended (and been waited for), and one that lives: this test.
  pid_t ended = 0;
  char true_path[] = "/bin/true";
  char* argv[] = {true_path, nullptr};
  ASSERT_EQ(posix_spawn(&ended, true_path, nullptr, nullptr, argv, environ), 0);
  waitpid(ended, nullptr, 0);
  const std::string here = ThisHostName();
  ASSERT_FALSE(here.empty());
  const std::string dead = std::to_string(ended);
  const std::string live = std::to_string(getpid());
  // The run writes frames 1 on (--start 1).
  const struct {
    const char* name;
    std::string file;
    bool kept;
  } cases[] = {
      {"this machine, process ended", ".0007.png.tavrin-" + here + "-" + dead + "-0.part", false},
      {"this machine, process lives", ".0007.png.tavrin-" + here + "-" + live + "-0.part", true},
      {"this machine, process ended, a random part", ".0009.png.tavrin-" + here + "-" + dead + "-0-0123456789abcdef.part", false},
      {"this machine, process lives, a random part", ".0009.png.tavrin-" + here + "-" + live + "-0-0123456789abcdef.part", true},
      {"another machine's", ".0007.png.tavrin-" + here + "x-" + dead + "-0.part", true},
      {"another machine's, a dash in its name", ".0007.png.tavrin-render-04-" + dead + "-0.part", true},
      {"an earlier version's, process ended", ".0008.png.tavrin-" + dead + "-0.part", false},
      {"an earlier version's, process lives", ".0008.png.tavrin-" + live + "-0.part", true},
      {"a frame before the run's", ".0000.png.tavrin-" + here + "-" + dead + "-0.part", true},
      {"not a file of this output", ".notes.txt.tavrin-" + here + "-" + dead + "-0.part", true},
  };
  fs::create_directory(folder_ / "out");
  for (const auto& c : cases) std::ofstream(folder_ / ("out/" + c.file)) << "partial";
  ASSERT_EQ(Run({"--start", "1", folder_ / "in_%d.png", folder_ / "out/%04d.png"}).exit_status, 0);
  for (const auto& c : cases) {
    EXPECT_EQ(FileExists(folder_ / ("out/" + c.file)), c.kept) << c.name;
  }
}

TEST_F(OutputSafetyTest, RangesOfOneSequenceGoSideBySideButOverlapsAreRefused) {
  // Frames numbered from 10: a range's frames are 10 + --start on. Large enough
  // that a held run is still running when it is stopped, however fast it reads and
  // writes.
  fs::create_directory(folder_ / "in");
  WritePngSequence(MovingClip(1280, 720, 6, 2.0f, 1.0f, false), folder_ / "in/%04d.png", 10);
  const std::string in = folder_ / "in/%04d.png";
  const std::string out = folder_ / "out/%04d.png";
  const std::string preview = folder_ / "prev/%04d.png";
  const std::string video = folder_ / "video.mkv";
  ASSERT_EQ(Run({"--flow-preview", folder_ / "full_prev/%04d.png", in, folder_ / "full/%04d.png"})
                .exit_status, 0);
  // Held while the others run: frames 12 and 13 of the sequence and its preview,
  // and two frames of a video.
  HeldRun frames({"--quiet", "--start", "2", "--count", "2", "--flow-preview", preview, in, out},
                 {folder_ / "out/.%d.png.tavrin-lock", folder_ / "prev/.%d.png.tavrin-lock"},
                 folder_ / "release-frames");
  ASSERT_TRUE(frames.held());
  HeldRun first_of_video({"--quiet", "--count", "2", in, video}, {folder_ / ".video.mkv.tavrin-lock"},
                         folder_ / "release-video");
  ASSERT_TRUE(first_of_video.held());
  const std::string held_frames = "is being written by another tavrin-blur run (frames 12 to 13)";
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int exit_status;
    std::string message;  // for a refused run
  } cases[] = {
      {"overlapping range", {"--start", "3", "--count", "2", in, out}, 1, "OUTPUT " + out + " " + held_frames},
      {"open range over the held frames", {"--start", "1", in, out}, 1, "OUTPUT " + out + " " + held_frames},
      {"overlapping preview frames", {"--start", "2", "--count", "1", "--flow-preview", preview, in, folder_ / "other/%04d.png"}, 1,
       "--flow-preview " + preview + " " + held_frames},
      {"a video's other frames", {"--start", "4", in, video}, 1,
       "is being written by another tavrin-blur run (process " + std::to_string(first_of_video.pid()) + ")"},
      {"the frames before", {"--start", "0", "--count", "2", "--flow-preview", preview, in, out}, 0, ""},
      {"the frames after", {"--start", "4", "--flow-preview", preview, in, out}, 0, ""},
      // The runs that ended did not take the lock file from under the held frames.
      {"overlapping, after the others ended", {"--start", "3", in, out}, 1, "OUTPUT " + out + " " + held_frames},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = Run(c.arguments);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
    if (c.exit_status != 0) {
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
  }
  EXPECT_EQ(frames.Finish(), 0);
  EXPECT_EQ(first_of_video.Finish(), 0);
  for (int64_t number = 10; number < 16; ++number) {
    SCOPED_TRACE(number);
    const std::string full = FrameFileName(*ParseSequencePattern(folder_ / "full/%04d.png"), number);
    ASSERT_TRUE(FileExists(full));
    EXPECT_EQ(ReadFileBytes(FrameFileName(*ParseSequencePattern(out), number)), ReadFileBytes(full));
    EXPECT_EQ(ReadFileBytes(FrameFileName(*ParseSequencePattern(preview), number)),
              ReadFileBytes(FrameFileName(*ParseSequencePattern(folder_ / "full_prev/%04d.png"), number)));
  }
  // Neither lock file nor any temporary stays behind.
  for (const char* folder : {"out", "prev"}) {
    EXPECT_EQ(HiddenEntries(folder_ / folder), std::vector<std::string>{});
  }
  EXPECT_FALSE(FileExists(folder_ / ".video.mkv.tavrin-lock"));
}

TEST_F(OutputSafetyTest, AnInterruptedRangeLeavesTheLockOfTheOthers) {
  fs::create_directory(folder_ / "in");
  WritePngSequence(MovingClip(320, 180, 4, 2.0f, 1.0f, false), folder_ / "in/%04d.png", 0);
  const std::string out = folder_ / "out/%04d.png";
  const std::string lock = folder_ / "out/.%d.png.tavrin-lock";
  HeldRun held({"--quiet", "--count", "2", folder_ / "in/%04d.png", out}, {lock},
               folder_ / "release-held");
  ASSERT_TRUE(held.held());
  // Another range of the same sequence, held in the frame after its first (which
  // it has written), interrupted twice (the second signal removes its files at
  // once).
  BackgroundRun interrupted({"--quiet", "--demo", "--start", "10", out}, -1,
                            RenderHold{11, folder_ / "release-interrupted"});
  ASSERT_TRUE(WaitForFile(folder_ / "out/0010.png"));
  kill(interrupted.pid(), SIGINT);
  // Apart, so that the two are not taken as one; the run is in its frame still.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(interrupted.pid(), SIGINT);
  EXPECT_EQ(interrupted.Wait(), 128 + SIGINT);
  // The held frames are still locked: the lock file was not taken from under them.
  const ToolRun overlapping = Run({folder_ / "in/%04d.png", out});
  EXPECT_EQ(overlapping.exit_status, 1) << overlapping.err;
  EXPECT_NE(overlapping.err.find("(frames 0 to 1)"), std::string::npos) << overlapping.err;
  EXPECT_EQ(held.Finish(), 0);
  EXPECT_FALSE(FileExists(lock));
}

// What a test plants at a lock's name in a folder that others can write.
enum class Planted { kLinkToFile, kLinkToNothing, kNamedPipe, kFolder };

TEST_F(OutputSafetyTest, ALinkOrAnythingButAFileAtALocksNameIsRefused) {
  // A video (two containers), a sequence, the demo's still and the farm's lock
  // holder, each with something planted at its lock's name; the link's target is
  // a file of the user's that must keep its bytes, or a name that must stay free.
  fs::create_directory(folder_ / "seq");
  const std::string in = folder_ / "in_%d.png";
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string lock;  // the planted name
    Planted planted;
    const char* reason;
  } cases[] = {
      {"mp4, a link to a file", {in, folder_ / "out.mp4"}, folder_ / ".out.mp4.tavrin-lock",
       Planted::kLinkToFile, "is a symbolic link"},
      {"mkv, a link to a file", {in, folder_ / "out.mkv"}, folder_ / ".out.mkv.tavrin-lock",
       Planted::kLinkToFile, "is a symbolic link"},
      {"mkv, a link to nothing", {in, folder_ / "out.mkv"}, folder_ / ".out.mkv.tavrin-lock",
       Planted::kLinkToNothing, "is a symbolic link"},
      {"sequence, a link to a file", {in, folder_ / "seq/%04d.png"},
       folder_ / "seq/.%d.png.tavrin-lock", Planted::kLinkToFile, "is a symbolic link"},
      {"sequence, a link to nothing", {in, folder_ / "seq/%04d.png"},
       folder_ / "seq/.%d.png.tavrin-lock", Planted::kLinkToNothing, "is a symbolic link"},
      {"the demo's still", {"--demo", "--count", "2", folder_ / "demo.mkv"},
       folder_ / ".demo-before-after.png.tavrin-lock", Planted::kLinkToFile, "is a symbolic link"},
      {"the farm's lock holder", {"--hold-lock", in, folder_ / "out.mp4"},
       folder_ / ".out.mp4.tavrin-lock", Planted::kLinkToFile, "is a symbolic link"},
      {"mp4, a named pipe", {in, folder_ / "out.mp4"}, folder_ / ".out.mp4.tavrin-lock",
       Planted::kNamedPipe, "is a named pipe"},
      {"sequence, a folder", {in, folder_ / "seq/%04d.png"}, folder_ / "seq/.%d.png.tavrin-lock",
       Planted::kFolder, "is a folder"},
  };
  const std::string target = folder_ / "precious.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(target) << "keep me";
    switch (c.planted) {
      case Planted::kLinkToFile: fs::create_symlink(target, c.lock); break;
      case Planted::kLinkToNothing: fs::create_symlink(folder_ / "missing", c.lock); break;
      case Planted::kNamedPipe: ASSERT_EQ(mkfifo(c.lock.c_str(), 0600), 0); break;
      case Planted::kFolder: fs::create_directory(c.lock); break;
    }
    const std::string before = Snapshot(folder_.path());
    const ToolRun run = Run(c.arguments);
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_NE(run.err.find("cannot write "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.lock + " " + c.reason + "; remove it or choose another output"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(ReadFileBytes(target), "keep me");
    EXPECT_FALSE(fs::exists(folder_ / "missing"));
    EXPECT_EQ(Snapshot(folder_.path()), before);  // nothing made, nothing left behind
    fs::remove_all(c.lock);
  }
}

TEST_F(OutputSafetyTest, HangupRemovesTheTemporaryLikeAnInterrupt) {
  fs::create_directory(folder_ / "demo");
  // Held in its second frame until the signal has come.
  const RenderHold hold{1, folder_ / "release"};
  BackgroundRun run({"--quiet", "--demo", folder_ / "demo/demo.mkv"}, -1, hold);
  ASSERT_TRUE(WaitForTemporary(folder_ / "demo"));
  kill(run.pid(), SIGHUP);
  hold.Release();
  EXPECT_EQ(run.Wait(), 128 + SIGHUP);
  EXPECT_EQ(fs::is_empty(folder_ / "demo"), true);
}

TEST_F(OutputSafetyTest, AClosedStandardErrorDoesNotEndTheRun) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  close(pipe_ends[0]);  // nobody reads: every write to standard error fails
  BackgroundRun run({folder_ / "in_%d.png", folder_ / "out.mkv"}, pipe_ends[1]);
  close(pipe_ends[1]);
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(ReadAllFrames(folder_ / "out.mkv").size(), 3u);
}

}  // namespace

namespace {

// Frames encoded on several threads at once are the same files as on one.
TEST(ThreadCountTest, ASequenceWrittenOnSeveralThreadsIsByteIdentical) {
  ScratchFolder folder;
  // Opaque frames and frames with alpha (PNG stores those as RGB and RGBA).
  std::vector<HostFrame> clip;
  for (int i = 0; i < 14; ++i) clip.push_back(PatternFrame(64, 40, 1.5f * i, 0.5f * i, i % 3 == 0));
  WritePngSequence(clip, folder / "in_%02d.png", 0);
  for (const char* extension : {"png", "tif"}) {
    SCOPED_TRACE(extension);
    std::vector<std::string> patterns;
    for (const char* threads : {"1", "2", "5", "16"}) {
      patterns.push_back(folder / (std::string("t") + threads + "_%02d." + extension));
      const ToolRun run = RunTool({"--quiet", "--plugin", TAVRIN_PLUGIN_PATH, "--threads", threads,
                                   folder / "in_%02d.png", patterns.back()});
      ASSERT_EQ(run.exit_status, 0) << run.err;
    }
    for (int i = 0; i < 14; ++i) {
      const std::string one = FrameFileName(*ParseSequencePattern(patterns[0]), i);
      const std::string bytes = ReadFileBytes(one);
      ASSERT_FALSE(bytes.empty()) << one;
      for (size_t p = 1; p < patterns.size(); ++p) {
        const std::string other = FrameFileName(*ParseSequencePattern(patterns[p]), i);
        EXPECT_EQ(ReadFileBytes(other), bytes) << other << " differs from " << one;
      }
    }
  }
}

// The packets of an .mkv (Ut Video on frame threads) at any thread count. The
// file around them differs from run to run anyway (Matroska's random segment id).
TEST(ThreadCountTest, MkvPacketsAreTheSameAtEveryThreadCount) {
  ScratchFolder folder;
  WritePngSequence(MovingClip(64, 40, 8, 1.5f, 0.5f, true), folder / "in_%d.png", 0);
  std::vector<std::string> packets;
  for (const char* threads : {"1", "4"}) {
    const std::string output = folder / (std::string("t") + threads + ".mkv");
    const ToolRun run = RunTool({"--quiet", "--plugin", TAVRIN_PLUGIN_PATH, "--threads", threads,
                                 folder / "in_%d.png", output});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    FILE* pipe = popen(("ffmpeg -v error -i '" + output + "' -map 0:v -c copy -f framemd5 -").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) listing.append(buffer, got);
    pclose(pipe);
    int lines = 0;  // one for each packet of stream 0
    for (size_t at = listing.find("\n0,"); at != std::string::npos; at = listing.find("\n0,", at + 1)) {
      ++lines;
    }
    ASSERT_EQ(lines, 8) << listing;
    packets.push_back(listing);
  }
  EXPECT_EQ(packets[0], packets[1]);
}

}  // namespace
