// The parts behind the output checks: which name patterns can meet, what a
// temporary's name says, and how complete frames are described.
#include <gtest/gtest.h>

#include <unistd.h>

#include "cli/output/atomic_output.h"
#include "cli/output/completed_frames.h"
#include "cli/output/file_set.h"

namespace {

TEST(NamePatternsTest, PatternsMeetWhenSomeNumbersGiveOneName) {
  // Each row is a claim about some pair of numbers, which need not be equal: 12 in the first
  // pattern and 2 in the second both give f12.png. In the v1/v2 row the fixed digits already
  // differ, so no numbers help.
  const struct {
    const char* a;
    const char* b;
    bool meet;
  } cases[] = {
      {"f%d.png", "f%d.png", true},     {"f%d.png", "f%04d.png", true},  // from 1000 on
      {"f%d.png", "f1%d.png", true},    // f12.png
      {"f%d.png", "f%d1.png", true},    // f21.png
      {"f%d.png", "g%d.png", false},    {"v1%d.png", "v2%d.png", false},
      {"f%d.png", "f%d.tif", false},    {"f_%d.png", "f%d.png", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(NamePatternsMayMeet(*ParseSequencePattern(c.a), *ParseSequencePattern(c.b)), c.meet);
    // The answer must not depend on which pattern comes first.
    EXPECT_EQ(NamePatternsMayMeet(*ParseSequencePattern(c.b), *ParseSequencePattern(c.a)), c.meet);
  }
}

TEST(TemporaryNameTest, ATemporaryNamesItsFileAndProcess) {
  // The output's own name holds the marker and ends like a temporary, so a parser that stopped at
  // the first marker would return "out" here.
  AtomicOutputFile file("some/folder/out.tavrin-1-2.part.png");
  const std::string name = file.temp_path().substr(file.temp_path().rfind('/') + 1);
  const std::optional<TemporaryName> parsed = ParseTemporaryName(name);
  ASSERT_TRUE(parsed.has_value()) << name;
  EXPECT_EQ(parsed->final_name, "out.tavrin-1-2.part.png");
  EXPECT_EQ(parsed->pid, getpid());
  EXPECT_EQ(parsed->host, ThisHostName());
  EXPECT_FALSE(parsed->name_cut);
  // Host names with dashes, and the names of earlier versions, which had no host.
  const struct {
    // Read from the right: in render-04-12-3 the process is 12 and what is left, render-04, is the
    // host. With two numbers only, nothing is left and the host is empty.
    const char* name;
    const char* final_name;
    const char* host;
    pid_t pid;
  } names[] = {
      {".out.png.tavrin-render-04-12-3.part", "out.png", "render-04", 12},
      {".out.png.tavrin-7-12-3.part", "out.png", "7", 12},
      {".out.png.tavrin-12-3.part", "out.png", "", 12},
  };
  for (const auto& n : names) {
    const std::optional<TemporaryName> read = ParseTemporaryName(n.name);
    ASSERT_TRUE(read.has_value()) << n.name;
    EXPECT_EQ(read->final_name, n.final_name) << n.name;
    EXPECT_EQ(read->host, n.host) << n.name;
    EXPECT_EQ(read->pid, n.pid) << n.name;
  }
  // At 304 characters this is longer than the 255 bytes common file systems allow for a name, so
  // the temporary carries a shortened one and must say so.
  AtomicOutputFile long_name(std::string(300, 'x') + ".png");
  const std::optional<TemporaryName> cut = ParseTemporaryName(long_name.temp_path());
  ASSERT_TRUE(cut.has_value());
  EXPECT_TRUE(cut->name_cut);
  // Near misses: no marker, a process or last number that is missing or not numeric, no final
  // name, no leading dot, an empty host before its dash.
  for (const char* other : {"out.png", ".out.png.part", ".out.png.tavrin-x-1.part",
                            ".out.png.tavrin-12-.part", ".tavrin-12-1.part", "out.tavrin-1-2.part",
                            ".out.png.tavrin--12-1.part", ".out.png.tavrin-h-x-1.part"}) {
    EXPECT_FALSE(ParseTemporaryName(other).has_value()) << other;
  }
}

TEST(CompletedFramesTest, RunsOfFramesAreNamedInOrder) {
  CompletedFrames frames(*ParseSequencePattern("out/%04d.png"));
  EXPECT_EQ(frames.Describe(), "");
  // Out of order and with 11 twice: the duplicate counts once, which leaves five files in three
  // runs.
  for (int64_t number : {12, 10, 11, 11, 20, 14}) frames.Add(number);
  EXPECT_EQ(frames.Describe(),
            "out/0010.png to out/0012.png, out/0014.png, out/0020.png (5 files)");
  frames.Add(30);
  // 13 fills the gap, so 10 to 12 and 14 become one run.
  frames.Add(13);
  EXPECT_EQ(frames.Describe(),
            "out/0010.png to out/0014.png, out/0020.png, out/0030.png (7 files)");
  frames.Add(40);
  // Three runs are named; the fourth is only counted, but its frame is in the total.
  EXPECT_EQ(frames.Describe(),
            "out/0010.png to out/0014.png, out/0020.png, out/0030.png, and 1 more run of frames "
            "(8 files)");
}

}  // namespace
