// The fixture of the tests that run the real melt with the MLT module: clips
// drawn with each frame's number (lossless FFV1), tavrin-blur's render of them,
// and melt with the module and its YAML in MLT's folders.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"
#include "tests/mlt/melt_setup.h"
#include "tests/mlt/numbered_clip.h"
#include "tests/support/program_run.h"

constexpr int kWidth = 64, kHeight = 48;

class MeltLinkTest : public testing::Test {
 protected:
  void SetUp() override {
    setup_ = MakeMeltSetup(folder_, TAVRIN_MLT_MODULE_PATH, TAVRIN_MLT_YAML_DIR);
  }

  // The clip as a lossless FFV1 video at `rate` frames per second, its pixels
  // in `pixel_format` (RGB, or YUV as most video is decoded) with `tags` for
  // ffmpeg (a YUV clip's matrix and range).
  std::string WriteClip(int count, const std::string& rate = "25",
                        const std::string& pixel_format = "bgra",
                        const std::vector<std::string>& tags = {}) {
    WritePngSequence(NumberedClip(kWidth, kHeight, count), folder_ / "in%04d.png", 0);
    const std::string path = folder_ / "clip.mkv";
    std::vector<std::string> arguments = {"-nostdin", "-v",  "error", "-framerate", rate,
                                          "-i",       folder_ / "in%04d.png", "-c:v", "ffv1",
                                          "-pix_fmt", pixel_format};
    arguments.insert(arguments.end(), tags.begin(), tags.end());
    arguments.push_back(path);
    const ProgramRun run = RunProgram(TAVRIN_FFMPEG_PATH, arguments);
    EXPECT_EQ(run.exit_status, 0) << "ffmpeg: " << run.err;
    return path;
  }

  std::vector<HostFrame> RenderWithTool(const std::string& clip, const std::string& look) {
    const ProgramRun run = RunTool({"--quiet", "-a", "2", "--look", look, clip, folder_ / "tool%04d.png"});
    EXPECT_EQ(run.exit_status, 0) << "tavrin-blur: " << run.err;
    return ReadAllFrames(folder_ / "tool%04d.png");
  }

  // melt with `arguments` before its consumer, which writes PNGs with
  // `consumer_properties`; the frames it wrote.
  std::vector<HostFrame> RunMelt(const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& consumer_properties = {}) {
    std::vector<std::string> consumer = {"avformat:" + (folder_ / "out%04d.png"), "vcodec=png",
                                         "pix_fmt=rgba"};
    consumer.insert(consumer.end(), consumer_properties.begin(), consumer_properties.end());
    RunMeltWithConsumer(arguments, consumer);
    return ReadAllFrames(folder_ / "out%04d.png");
  }

  // melt with `arguments`, then `-consumer` and `consumer` (its name and properties).
  void RunMeltWithConsumer(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& consumer) {
    std::vector<std::string> all = {"-silent", "-quiet"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.push_back("-consumer");
    all.insert(all.end(), consumer.begin(), consumer.end());
    const ProgramRun run = RunProgram(TAVRIN_MELT_PATH, all, setup_.Environment());
    EXPECT_EQ(run.exit_status, 0) << "melt: " << run.err;
  }

  ScratchFolder folder_;
  MeltSetup setup_;
};
