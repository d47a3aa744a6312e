// One SIGTERM or SIGINT ends a run wherever it waits on its input: opening a FIFO
// that nobody writes yet, reading a clip whose writer stalls (before the header is
// whole, or after some frames, on the reading thread of the input or of the motion
// clip), a sequence frame that is a FIFO; in a render and in --describe. The run
// ends with 128 + signal and its usual message, and leaves nothing under a final
// name that is not complete, nor any temporary or lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_test_support.h"
#include "tests/support/file_bytes.h"

namespace {

namespace fs = std::filesystem;

// How long a stopped run may take to end before the test kills it: a guard
// against a hang, far above the fraction of a second it takes.
constexpr int kHangGuardSeconds = 10;

// Waits (up to 30 s) until `ready` holds.
bool WaitUntil(const std::function<bool()>& ready) {
  for (int tries = 0; tries < 1500; ++tries) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ready();
}

// Whether process `pid` has a handler of its own for `signal_number` (its
// SigCgt mask in /proc): a signal sent earlier would end it before the program
// set up its stop handling.
bool CatchesSignal(pid_t pid, int signal_number) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
    return (caught >> (signal_number - 1)) & 1u;
  }
  return false;
}

// The writing end of a FIFO, holding `bytes` in the pipe's buffer and then
// writing nothing more while it lives: a writer that stalls. Opened for reading
// and writing, so that the open neither waits for a reader nor ends the reader's
// stream.
class StalledWriter {
 public:
  StalledWriter(const std::string& fifo, const std::string& bytes)
      : descriptor_(open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {
    if (descriptor_ >= 0 && !bytes.empty()) {
      written_ = write(descriptor_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    } else {
      written_ = descriptor_ >= 0;
    }
  }
  ~StalledWriter() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  StalledWriter(const StalledWriter&) = delete;
  StalledWriter& operator=(const StalledWriter&) = delete;
  bool ok() const { return written_; }

 private:
  int descriptor_;
  bool written_ = false;
};

// What the FIFO `in.fifo` of a case is fed.
enum class Feed {
  kNoWriter,      // nobody opens it for writing
  kCutHeader,     // the clip's first bytes, less than its header
  kStalledFrames  // half of the clip's frames
};

struct StopCase {
  const char* name;
  Feed feed;
  // The run's arguments; "IN" stands for the FIFO, "CLIP" for the whole clip,
  // "OUT" for the output folder.
  std::vector<std::string> arguments;
  int signal_number;
  // Sent once the output's first frame is written, so that a reading thread,
  // not the main one, is the one waiting.
  bool after_first_frame;
};

std::string PrintCaseName(const testing::TestParamInfo<StopCase>& info) { return info.param.name; }
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StopSignalTest : public testing::TestWithParam<StopCase> {
 protected:
  // A small clip in a format read from a pipe as it comes (no seeking): 24
  // frames of 48x32, about 55 kB, so half of it fits in a pipe's buffer.
  static void SetUpTestSuite() {
    folder_ = new ScratchFolder;
    const ProgramRun made = RunProgram(
        "ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=48x32:rate=25",
                   "-frames:v", "24", "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe",
                   *folder_ / "clip.y4m"});
    ASSERT_EQ(made.exit_status, 0) << made.err;
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }

  static std::string FeedBytes(Feed feed) {
    const std::string clip = ReadFileBytes(*folder_ / "clip.y4m");
    if (feed == Feed::kCutHeader) return clip.substr(0, 20);
    return clip.substr(0, clip.size() / 2);
  }

  static ScratchFolder* folder_;
  ScratchFolder run_folder_;
};

ScratchFolder* StopSignalTest::folder_ = nullptr;

TEST_P(StopSignalTest, OneSignalEndsTheRunAndLeavesNothingIncomplete) {
  const StopCase& c = GetParam();
  const std::string fifo = run_folder_ / "in.y4m";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string out = run_folder_ / "out";
  fs::create_directory(out);
  std::vector<std::string> arguments;
  for (const std::string& argument : c.arguments) {
    if (argument == "IN") arguments.push_back(fifo);
    else if (argument == "CLIP") arguments.push_back(*folder_ / "clip.y4m");
    else if (argument.rfind("OUT/", 0) == 0) arguments.push_back(out + argument.substr(3));
    else arguments.push_back(argument);
  }
  std::unique_ptr<StalledWriter> writer;
  if (c.feed != Feed::kNoWriter) {
    writer = std::make_unique<StalledWriter>(fifo, FeedBytes(c.feed));
    ASSERT_TRUE(writer->ok());
  }
  ProgramOptions options;
  options.time_limit_seconds = kHangGuardSeconds;
  BackgroundProgram run(TAVRIN_BLUR_PATH, arguments, {}, options);
  ASSERT_GT(run.pid(), 0);
  ASSERT_TRUE(WaitUntil([&] { return CatchesSignal(run.pid(), c.signal_number); }));
  if (c.after_first_frame) {
    ASSERT_TRUE(WaitUntil([&] { return FileExists(out + "/0000.png"); }));
  }
  kill(run.pid(), c.signal_number);
  const ProgramRun ended = run.Wait();

  EXPECT_EQ(ended.exit_status, 128 + c.signal_number) << ended.err;
  EXPECT_EQ(ended.err.rfind("tavrin-blur: interrupted", 0), 0u) << ended.err;
  EXPECT_EQ(ended.out, "");
  // Only whole frames of a sequence stay, as the message says; no video, no
  // temporary, no lock.
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(name[0], '.') << name;
    EXPECT_EQ(entry.path().extension(), ".png") << name;
  }
  if (c.after_first_frame) {
    EXPECT_NE(ended.err.find("complete under their final names: " + out + "/0000.png"),
              std::string::npos)
        << ended.err;
  }
}

const StopCase kStopCases[] = {
    {"DescribeWaitingForAWriter", Feed::kNoWriter, {"--describe", "IN", "OUT/video.mkv"}, SIGTERM,
     false},
    {"RenderWaitingForAWriter", Feed::kNoWriter, {"IN", "OUT/video.mkv"}, SIGTERM, false},
    {"RenderOfAHeaderCutShort", Feed::kCutHeader, {"IN", "OUT/video.mkv"}, SIGINT, false},
    {"DescribeOfStalledFrames", Feed::kStalledFrames, {"--describe", "IN", "OUT/video.mkv"},
     SIGTERM, false},
    {"RenderOfStalledFrames", Feed::kStalledFrames, {"--quiet", "IN", "OUT/%04d.png"}, SIGTERM,
     true},
    {"RenderOfAStalledMotionClip", Feed::kStalledFrames,
     {"--quiet", "--motion-from", "IN", "CLIP", "OUT/%04d.png"}, SIGINT, true},
};

INSTANTIATE_TEST_SUITE_P(Waits, StopSignalTest, testing::ValuesIn(kStopCases), PrintCaseName);

}  // namespace
