// Deep input (more than 8 bits a sample) is reduced to 8 bits by the classic
// look and by an output kind that holds 8 bits: one note says so, which --quiet
// keeps back. The refined look to a kind that holds the depth keeps it and says
// nothing; 8-bit input gets no note.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"

namespace {

struct DepthCase {
  const char* name;
  const char* pixel_format;  // of the PNG sequence ffmpeg writes
  std::vector<std::string> options;
  const char* output;
  bool noted;
};

class DepthNoteTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(DepthNoteTest, NotesOnceThatDeepInputIsReduced) {
  ScratchFolder folder;
  const std::string input = folder / "in_%02d.png";
  const ProgramRun made =
      RunProgram("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                            "testsrc2=size=64x48:rate=25", "-frames:v", "3", "-pix_fmt",
                            GetParam().pixel_format, input});
  ASSERT_EQ(made.exit_status, 0) << made.err;
  std::vector<std::string> arguments = GetParam().options;
  arguments.insert(arguments.end(), {input, folder / GetParam().output});
  const ToolRun run = RunTool(arguments);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::string note = "holds more than 8 bits a sample";
  const size_t first = run.err.find(note);
  EXPECT_EQ(first != std::string::npos, GetParam().noted) << run.err;
  if (first != std::string::npos) {
    EXPECT_EQ(run.err.find(note, first + 1), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DepthNoteTest,
    ::testing::Values(
        DepthCase{"Png16Classic", "rgb48be", {}, "out_%02d.png", true},
        DepthCase{"Png16AlphaRefinedToPng", "rgba64be", {"--look", "refined"}, "out_%02d.png",
                  false},
        DepthCase{"Png16RefinedToJpeg", "rgb48be", {"--look", "refined"}, "out_%02d.jpg", true},
        DepthCase{"Png16Quiet", "rgb48be", {"--quiet"}, "out_%02d.png", false},
        DepthCase{"Png8Classic", "rgb24", {}, "out_%02d.png", false},
        DepthCase{"Png8AlphaRefined", "rgba", {"--look", "refined"}, "out_%02d.png", false}),
    [](const ::testing::TestParamInfo<DepthCase>& info) { return std::string(info.param.name); });

}  // namespace
