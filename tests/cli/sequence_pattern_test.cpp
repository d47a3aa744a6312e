// Frame-number patterns of image sequences.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "cli/media/sequence_guess.h"
#include "cli/output/sequence_pattern.h"
#include "tests/cli/cli_test_support.h"

namespace {

namespace fs = std::filesystem;

// Checks a sequence pattern from its text to the files on disk. A name with one printf-style
// number is parsed into a pattern, which then writes frame names and reads numbers back out of
// them. The later tests fill a scratch folder of their own with tiny files and ask for the lowest
// frame, the length of a run, the frames past a gap, and the pattern that a folder or one image
// suggests. The files hold a single "x", so those answers have to come from names and file types,
// not from image data.
TEST(SequencePatternTest, RecognisesOnlyOneNumberInTheFileName) {
  for (const char* good : {"shot/%04d.png", "%d.png", "a%%b_%02d.tif"}) {
    EXPECT_TRUE(ParseSequencePattern(good).has_value()) << good;
  }
  // Refused in turn: no number, another conversion, a width without the zero flag, two numbers, a
  // number in the folder part, a stray percent sign, a zero flag without a width, and a width of
  // 19.
  for (const char* bad : {"plain.mp4", "%s.png", "%4d.png", "%d_%d.png", "dir%02d/x.png", "50%.png",
                          "%0d.png", "%019d.png"}) {
    EXPECT_FALSE(ParseSequencePattern(bad).has_value()) << bad;
  }
}

TEST(SequencePatternTest, FormatsAndParsesFrameNames) {
  const SequencePattern pattern = *ParseSequencePattern("out/a%%_%04d.png");
  EXPECT_EQ(FrameFileName(pattern, 7), "out/a%_0007.png");
  // The width is a minimum: 123456 has six digits, so %04d writes it whole.
  EXPECT_EQ(FrameFileName(pattern, 123456), "out/a%_123456.png");
  EXPECT_EQ(FrameNumberOf(pattern, "out/a%_0007.png"), 7);
  EXPECT_EQ(FrameNumberOf(pattern, "out/a%_123456.png"), 123456);
  EXPECT_FALSE(FrameNumberOf(pattern, "out/a%_007.png").has_value());   // too few digits
  EXPECT_FALSE(FrameNumberOf(pattern, "out/a%_00007.png").has_value());  // not how 7 is written
  EXPECT_FALSE(FrameNumberOf(pattern, "out/a%_00x7.png").has_value());
}

TEST(SequencePatternTest, FindsTheLowestFrameAndCountsTheRun) {
  ScratchFolder folder;
  // f_012.png has three digits where %04d writes four, so it is no second frame 12.
  for (const char* name : {"f_0012.png", "f_0013.png", "f_0014.png", "f_0020.png", "f_012.png",
                           "g_0001.png"}) {
    std::ofstream(folder / name) << "x";
  }
  const SequencePattern pattern = *ParseSequencePattern(folder / "f_%04d.png");
  EXPECT_EQ(LowestFrameNumber(pattern), 12);
  // The run is 12, 13, 14 and ends at the missing 15; frame 20 lies past the gap and is not
  // counted.
  EXPECT_EQ(CountConsecutiveFrames(pattern, 12, 100), 3);
  // The last argument caps the count, here before the run of three ends.
  EXPECT_EQ(CountConsecutiveFrames(pattern, 12, 2), 2);
  EXPECT_FALSE(LowestFrameNumber(*ParseSequencePattern(folder / "h_%d.png")).has_value());
}

// Only regular files of the pattern count: not a folder of such a name, nor a
// name the pattern does not give.
TEST(SequencePatternTest, FindsTheFilesAfterAGap) {
  ScratchFolder folder;
  for (const char* name : {"f_0012.png", "f_0013.png", "f_0015.png", "f_0031.png", "f_0020.png",
                           "f_099.png", "g_0050.png"}) {
    std::ofstream(folder / name) << "x";
  }
  fs::create_directory(folder / "f_0040.png");
  const SequencePattern pattern = *ParseSequencePattern(folder / "f_%04d.png");
  // The start is exclusive and need not exist. Of 15, 20 and 31 the span keeps only the ends, so
  // it may hold gaps itself.
  const std::optional<FrameNumberSpan> after_gap = FramesAfter(pattern, 14);
  ASSERT_TRUE(after_gap.has_value());
  EXPECT_EQ(after_gap->first, 15);
  EXPECT_EQ(after_gap->last, 31);
  const std::optional<FrameNumberSpan> last_only = FramesAfter(pattern, 20);
  ASSERT_TRUE(last_only.has_value());
  EXPECT_EQ(last_only->first, 31);
  EXPECT_EQ(last_only->last, 31);
  EXPECT_FALSE(FramesAfter(pattern, 31).has_value());
  // A folder that does not exist gives an empty result, not an error.
  EXPECT_FALSE(FramesAfter(*ParseSequencePattern(folder / "none/f_%04d.png"), 0).has_value());
}

TEST(SequencePatternTest, GuessesThePatternOfAFolderOrOfOneOfItsImages) {
  ScratchFolder folder;
  fs::create_directory(folder / "padded");
  fs::create_directory(folder / "plain");
  fs::create_directory(folder / "words");
  for (const char* name : {"padded/shot_0009.png", "padded/shot_0010.png", "padded/shot_0011.png",
                           "padded/notes_1.txt", "padded/.hidden_0001.png", "plain/9.tif",
                           "plain/10.tif", "plain/100%_11.tif", "words/readme.txt"}) {
    std::ofstream(folder / name) << "x";
  }
  // The trailing slash of "padded/" must not show up doubled in the pattern.
  const struct {
    std::string path;  // a folder, or an image in it
    bool folder;
    std::optional<std::string> pattern;
  } cases[] = {
      {folder / "padded", true, folder / "padded/shot_%04d.png"},
      {folder / "padded/", true, folder / "padded/shot_%04d.png"},
      {folder / "plain", true, folder / "plain/%d.tif"},
      {folder / "words", true, std::nullopt},
      {folder / "padded/shot_0010.png", false, folder / "padded/shot_%04d.png"},
      {folder / "plain/10.tif", false, folder / "plain/%d.tif"},
      {folder / "plain/100%_11.tif", false, std::nullopt},  // alone in its family
      {folder / "padded/notes_1.txt", false, std::nullopt},
      {folder / "words/readme.txt", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.folder ? SequencePatternInFolder(c.path) : SequencePatternBeside(c.path), c.pattern)
        << c.path;
  }
}

TEST(SequencePatternTest, SidecarNamesDropTheNumber) {
  EXPECT_EQ(SequenceSidecarPath(*ParseSequencePattern("out/shot_%04d.png"), "-x.png"),
            "out/shot-x.png");
  // With nothing before the number, the suffix loses its leading dash too.
  EXPECT_EQ(SequenceSidecarPath(*ParseSequencePattern("out/%04d.png"), "-x.png"), "out/x.png");
}

}  // namespace
