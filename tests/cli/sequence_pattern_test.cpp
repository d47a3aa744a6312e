// Frame-number patterns of image sequences.
#include <gtest/gtest.h>

#include <fstream>

#include "cli/media/sequence_pattern.h"
#include "tests/cli/cli_test_support.h"

namespace {

// Checks the pattern functions from parsing to file names and back, then on a folder of real
// files. A pattern needs exactly one zero-padded or plain %d in the last path component, and %%
// stands for a literal percent sign.
TEST(SequencePatternTest, RecognisesOnlyOneNumberInTheFileName) {
  for (const char* good : {"shot/%04d.png", "%d.png", "a%%b_%02d.tif"}) {
    EXPECT_TRUE(ParseSequencePattern(good).has_value()) << good;
  }
  for (const char* bad : {"plain.mp4", "%s.png", "%4d.png", "%d_%d.png", "dir%02d/x.png", "50%.png",
                          "%0d.png", "%019d.png"}) {
    EXPECT_FALSE(ParseSequencePattern(bad).has_value()) << bad;
  }
}

TEST(SequencePatternTest, FormatsAndParsesFrameNames) {
  const SequencePattern pattern = *ParseSequencePattern("out/a%%_%04d.png");
  EXPECT_EQ(FrameFileName(pattern, 7), "out/a%_0007.png");
  // The width is a minimum: a number with more digits than four is written whole and must parse
  // back.
  EXPECT_EQ(FrameFileName(pattern, 123456), "out/a%_123456.png");
  EXPECT_EQ(FrameNumberOf(pattern, "out/a%_0007.png"), 7);
  EXPECT_EQ(FrameNumberOf(pattern, "out/a%_123456.png"), 123456);
  EXPECT_FALSE(FrameNumberOf(pattern, "out/a%_007.png").has_value());   // too few digits
  EXPECT_FALSE(FrameNumberOf(pattern, "out/a%_00007.png").has_value());  // not how 7 is written
  EXPECT_FALSE(FrameNumberOf(pattern, "out/a%_00x7.png").has_value());
}

TEST(SequencePatternTest, FindsTheLowestFrameAndCountsTheRun) {
  ScratchFolder folder;
  // The run starts at 12 and breaks after 14. f_012.png has too few digits for %04d and g_0001.png
  // another prefix, so neither may become the lowest frame.
  for (const char* name : {"f_0012.png", "f_0013.png", "f_0014.png", "f_0020.png", "f_012.png",
                           "g_0001.png"}) {
    std::ofstream(folder / name) << "x";
  }
  const SequencePattern pattern = *ParseSequencePattern(folder / "f_%04d.png");
  EXPECT_EQ(LowestFrameNumber(pattern), 12);
  EXPECT_EQ(CountConsecutiveFrames(pattern, 12, 100), 3);
  // The last argument caps the count, even though three frames follow one another.
  EXPECT_EQ(CountConsecutiveFrames(pattern, 12, 2), 2);
  EXPECT_FALSE(LowestFrameNumber(*ParseSequencePattern(folder / "h_%d.png")).has_value());
}

TEST(SequencePatternTest, SidecarNamesDropTheNumber) {
  EXPECT_EQ(SequenceSidecarPath(*ParseSequencePattern("out/shot_%04d.png"), "-x.png"),
            "out/shot-x.png");
  // With no name before the number, the suffix also loses its leading dash.
  EXPECT_EQ(SequenceSidecarPath(*ParseSequencePattern("out/%04d.png"), "-x.png"), "out/x.png");
}

}  // namespace
