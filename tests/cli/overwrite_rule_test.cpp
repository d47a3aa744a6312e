// Outputs that exist already: -y, -n, the question on a terminal and the line
// without one.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/base/cli_error.h"
#include "cli/guard/overwrite_rule.h"
#include "tests/cli/cli_test_support.h"

namespace {

// Each test starts with its own options, whose input and output paths lie in a scratch folder.
// SetUp creates neither file, so the output exists only once a test calls MakeFile. Apply then
// runs the rule on string streams and turns a thrown CliError into a false result, which lets the
// tests check refusal and printed text together.
class OverwriteRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.input = folder_ / "in.mkv";
    options_.output = folder_ / "out.mkv";
  }
  // The temporary stream closes at the end of the statement, so the byte is on disk before the
  // rule looks for the file.
  void MakeFile(const std::string& path) { std::ofstream(path) << "x"; }

  // The rule applied with `answer` typed on a terminal (or no terminal when
  // `terminal` is false): whether the run may go on, and what it printed.
  bool Apply(bool terminal, const std::string& answer, std::string* printed) {
    // An empty answer makes the first read hit end of input, as if the terminal had been closed.
    std::istringstream answers(answer);
    std::ostringstream errors;
    bool go_on = true;
    try {
      ApplyOverwriteRule(options_, OverwritePrompt{terminal, &answers, &errors});
    } catch (const CliError& error) {
      EXPECT_EQ(error.exit_status(), 1);
      // The refusal goes after any question in the same stream, so one string shows both and their
      // order.
      errors << "refused: " << error.what();
      go_on = false;
    }
    *printed = errors.str();
    return go_on;
  }

  ScratchFolder folder_;
  CliOptions options_;
};

TEST_F(OverwriteRuleTest, NothingIsAskedOrSaidWhenNoOutputExists) {
  for (OverwriteRule rule : {OverwriteRule::kAsk, OverwriteRule::kNever, OverwriteRule::kAlways}) {
    options_.overwrite = rule;
    std::string printed;
    EXPECT_TRUE(Apply(true, "", &printed));
    EXPECT_EQ(printed, "");
  }
}

TEST_F(OverwriteRuleTest, AnExistingOutputIsHandledAsFfmpegHandlesIt) {
  MakeFile(options_.output);
  const std::string name = "'" + options_.output + "'";
  // On a terminal "y" and "Yes" go on, while a bare Enter or end of input refuses. The kNever row
  // has a "y" waiting and must still refuse; without a terminal kAsk goes on and prints a line
  // instead of asking.
  const struct {
    OverwriteRule rule;
    bool terminal;
    std::string answer;
    bool goes_on;
    std::string printed_start;
  } cases[] = {
      {OverwriteRule::kAlways, true, "", true, ""},
      {OverwriteRule::kNever, true, "y\n", false, "refused: File " + name + " already exists; not overwriting (-n)"},
      {OverwriteRule::kAsk, true, "y\n", true, "File " + name + " already exists. Overwrite? [y/N] "},
      {OverwriteRule::kAsk, true, "Yes\n", true, "File "},
      {OverwriteRule::kAsk, true, "\n", false, "File " + name + " already exists. Overwrite? [y/N] refused: not overwriting"},
      {OverwriteRule::kAsk, true, "", false, "File "},
      {OverwriteRule::kAsk, false, "y\n", true, "tavrin-blur: overwriting " + name},
  };
  for (const auto& test : cases) {
    options_.overwrite = test.rule;
    std::string printed;
    EXPECT_EQ(Apply(test.terminal, test.answer, &printed), test.goes_on) << printed;
    // Searching backwards from position 0 can match only there, so this is a prefix test; an empty
    // start matches whatever was printed.
    EXPECT_EQ(printed.rfind(test.printed_start, 0), 0u) << printed;
  }
}

// Only the frames the run writes count: a range beside other ranges' frames
// overwrites nothing.
TEST_F(OverwriteRuleTest, ASequenceCountsOnlyTheFramesTheRunWrites) {
  options_.output = folder_ / "out_%04d.png";
  options_.overwrite = OverwriteRule::kNever;
  MakeFile(folder_ / "out_0000.png");
  MakeFile(folder_ / "out_0001.png");
  // Start 2 and count 2 write frames 2 and 3, so the existing frames 0 and 1 don't clash even
  // under kNever.
  options_.start = 2;
  options_.count = 2;
  std::string printed;
  EXPECT_TRUE(Apply(false, "", &printed)) << printed;
  // Now frames 1 and 2 are written, and the refusal must name the one that exists, out_0001.png.
  options_.start = 1;
  EXPECT_FALSE(Apply(false, "", &printed));
  EXPECT_NE(printed.find("out_0001.png"), std::string::npos) << printed;
}

TEST_F(OverwriteRuleTest, TheProgramRefusesWithNAndLeavesTheFile) {
  MakeFile(options_.output);
  const ToolRun run = RunTool({"-n", "--demo", options_.output});
  EXPECT_EQ(run.exit_status, 1) << run.err;
  EXPECT_NE(run.err.find("not overwriting (-n)"), std::string::npos) << run.err;
  // The exit status alone would not show that the file was left unopened for writing; finding the
  // "x" still there does.
  std::ifstream kept(options_.output);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "x");
}

}  // namespace
