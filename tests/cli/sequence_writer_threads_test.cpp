// The sequence writer with frames encoded on worker threads, in the test's own
// process (so the thread sanitizer sees the workers): the same files as on one
// thread, and a frame that fails on a worker is reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/base/cli_error.h"
#include "cli/media/sequence_writer.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/file_bytes.h"

namespace {

std::vector<HostFrame> Clip() {
  std::vector<HostFrame> clip;
  for (int i = 0; i < 11; ++i) clip.push_back(PatternFrame(40, 24, 1.0f * i, 0.0f, i % 2 == 0));
  return clip;
}

TEST(SequenceWriterThreadsTest, WorkersWriteTheSameFilesAsOneThread) {
  ScratchFolder folder;
  const std::vector<HostFrame> clip = Clip();
  for (int threads : {1, 3, 6}) {
    ImageSequenceWriter writer(folder / ("t" + std::to_string(threads) + "_%02d.png"), 40, 24, 0,
                               threads);
    for (size_t i = 0; i < clip.size(); ++i) writer.WriteFrame(clip[i], static_cast<int64_t>(i));
    writer.Finish();
  }
  for (size_t i = 0; i < clip.size(); ++i) {
    const std::string name = (i < 10 ? "_0" : "_") + std::to_string(i) + ".png";
    const std::string one = ReadFileBytes(folder / ("t1" + name));
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(ReadFileBytes(folder / ("t3" + name)), one) << name;
    EXPECT_EQ(ReadFileBytes(folder / ("t6" + name)), one) << name;
  }
}

TEST(SequenceWriterThreadsTest, AFrameThatFailsOnAWorkerIsReported) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder / "03.png");  // frame 3 cannot take its name
  const std::vector<HostFrame> clip = Clip();
  ImageSequenceWriter writer(folder / "%02d.png", 40, 24, 0, 4);
  bool failed = false;
  try {
    for (size_t i = 0; i < clip.size(); ++i) writer.WriteFrame(clip[i], static_cast<int64_t>(i));
    writer.Finish();
  } catch (const CliError& error) {
    failed = true;
    EXPECT_NE(std::string(error.what()).find("03.png"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(failed);
  const std::string complete = writer.CompletedFiles();
  EXPECT_NE(complete.find(folder / "00.png"), std::string::npos) << complete;
  EXPECT_EQ(complete.find(folder / "03.png"), std::string::npos) << complete;
}

}  // namespace
