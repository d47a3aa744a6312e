// tavrin-frames built for Linux: the PNG host program renders through the Linux
// module exactly the frames that the lean host renders in process, and says
// plainly what stops it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frames/png_frame.h"
#include "hostkit/plugin_module.h"
#include "hostkit/render_host.h"
#include "hostkit/sequence_names.h"
#include "sdk/fixed_point.h"
#include "tests/support/moving_frames.h"
#include "tests/support/program_run.h"
#include "tests/support/same_frames.h"
#include "tests/support/spoilt_modules.h"

namespace {

namespace fs = std::filesystem;

// Runs the built tavrin-frames program on numbered PNG files and compares its output with frames
// rendered in this process through the same effect module. Generated frames are written to a
// temporary folder of the test, the program reads them and writes its own, and these are read back
// for the comparison. Other tests feed it bad arguments, linked output names and damaged modules,
// and check the exit status, the error text and what is left on disk. The last tests call the
// sequence-name and PNG functions directly, without the program.
struct Shot {
  const char* name;
  int width;
  int height;
  int frames;
  bool varied_alpha;
  // Handed to the program as it stands; in process "high" selects PF_Quality_HI and any other text
  // PF_Quality_LO, so both sides must agree on the spelling.
  const char* quality;
  double amount;
};

// Transparent, half and fully covered pixels in bands.
void VaryAlpha(HostFrame& frame) {
  // Alpha takes the values 0, 127 and 254 in blocks 7 pixels wide and 5 high: at (7, 5) the sum is
  // 1 + 1 = 2, which gives 254.
  for (int32_t y = 0; y < frame.height(); ++y)
    for (int32_t x = 0; x < frame.width(); ++x)
      frame.at(x, y).alpha = static_cast<uint8_t>((x / 7 + y / 5) % 3 * 127);
}

std::vector<HostFrame> ShotFrames(const Shot& shot) {
  std::vector<HostFrame> frames;
  for (int i = 0; i < shot.frames; ++i) {
    // Each frame moves the texture on by (1.5, 0.75), so frame 2 is shifted by (3, 1.5). This
    // gives the effect motion to blur.
    frames.push_back(TexturedFrame(shot.width, shot.height, 1.5 * i, 0.75 * i));
    if (shot.varied_alpha) VaryAlpha(frames.back());
  }
  return frames;
}

// The shot rendered through the module by the lean host in this process.
std::vector<HostFrame> RenderInProcess(std::vector<HostFrame>& inputs, const Shot& shot) {
  // Declared before the host so that it is destroyed after it: the host calls into the module's
  // entry point.
  const PluginModule module(TAVRIN_PLUGIN_PATH);
  EXPECT_TRUE(module.ok()) << module.error();
  RenderHostSettings settings;
  settings.quality = std::string(shot.quality) == "high" ? PF_Quality_HI : PF_Quality_LO;
  settings.amount = DoubleToFixed(shot.amount);
  RenderHost host(module.entry(), settings);
  // The host gets pointers into the inputs, so the vector must not be resized while it renders.
  // Times outside the sequence give null: with four frames, -1 and 4 have no frame.
  host.SetMotionFrames([&inputs](int32_t time) -> const HostFrame* {
    return time >= 0 && time < static_cast<int32_t>(inputs.size()) ? &inputs[time] : nullptr;
  });
  // Checks in this function use EXPECT, because the ASSERT macros return without a value and would
  // not compile in a function that returns the frames.
  EXPECT_EQ(host.Setup(), PF_Err_NONE);
  std::vector<HostFrame> outputs;
  for (size_t i = 0; i < inputs.size(); ++i) {
    outputs.emplace_back(inputs[i].width(), inputs[i].height());
    EXPECT_EQ(host.Render(static_cast<int32_t>(i), inputs[i], outputs.back()), PF_Err_NONE);
  }
  EXPECT_EQ(host.Teardown(), PF_Err_NONE);
  return outputs;
}

class FramesProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes that run at the same time out of each
    // other's files.
    folder_ = fs::temp_directory_path() /
              ("tavrin-frames-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ClearFolders();
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Also called between shots, so that output of a longer shot cannot be taken for output of the
  // next: a leftover f_3.png would fail the three-frame shot that follows.
  void ClearFolders() const {
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "in");
    fs::create_directories(folder_ / "out");
  }

  // Input numbers are padded and output numbers are not: frame 1 is read from 0001.png and written
  // to f_1.png.
  std::string In() const { return (folder_ / "in" / "%04d.png").string(); }
  std::string Out() const { return (folder_ / "out" / "f_%d.png").string(); }
  void WriteInputs(const std::vector<HostFrame>& frames) const {
    const SequencePattern pattern = *ParseSequencePattern(In());
    for (size_t i = 0; i < frames.size(); ++i) WritePngFrame(FrameFileName(pattern, i), frames[i]);
  }
  ProgramRun Run(const std::vector<std::string>& arguments) const {
    return RunProgram(TAVRIN_FRAMES_PATH, arguments);
  }

  fs::path folder_;
};

TEST_F(FramesProgramTest, RendersThePixelsOfTheLeanHostInProcess) {
  const Shot shots[] = {
      {"high quality", 64, 48, 4, false, "high", 1.0},
      {"low quality", 64, 48, 4, false, "low", 1.0},
      {"odd size", 37, 29, 3, false, "high", 1.0},
      {"alpha", 48, 40, 3, true, "low", 1.0},
      {"amount", 40, 32, 3, true, "high", 2.5},
  };
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.name);
    std::vector<HostFrame> inputs = ShotFrames(shot);
    WriteInputs(inputs);
    // The amount goes through text with six decimals, 2.5 as "2.500000", and must come out as the
    // same fixed-point value that the in-process host uses.
    const ProgramRun run = Run({TAVRIN_PLUGIN_PATH, In(), Out(), "--quality", shot.quality,
                                "--amount", std::to_string(shot.amount)});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<HostFrame> expected = RenderInProcess(inputs, shot);
    const SequencePattern out = *ParseSequencePattern(Out());
    // Matching frames alone would also pass if neither host changed anything, so at least one
    // output has to differ from its input.
    bool blurred = false;
    for (size_t i = 0; i < expected.size(); ++i) {
      const HostFrame written = ReadPngFrame(FrameFileName(out, i));
      EXPECT_TRUE(SameFrames(expected[i], written)) << "frame " << i;
      blurred = blurred || !SameFrames(inputs[i], written);
    }
    EXPECT_TRUE(blurred) << "no frame came out blurred";
    // Frames count from 0, so the name numbered with the frame count is the first that must not
    // exist.
    EXPECT_FALSE(fs::exists(FrameFileName(out, expected.size())));
    ClearFolders();
  }
}

TEST_F(FramesProgramTest, SaysWhatStopsIt) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* message;
  };
  // The third frame is 20 pixels wide instead of 24. The table's cases must stop with their own
  // messages, and the run after the table gets as far as this mismatch.
  WriteInputs({TexturedFrame(24, 16, 0, 0), TexturedFrame(24, 16, 1, 0), TexturedFrame(20, 16, 2, 0)});
  const std::string missing = (folder_ / "none" / "%d.png").string();
  const std::string no_folder = (folder_ / "no-folder" / "%d.png").string();
  // Holds a raw escape character and a line break, which the message must show as the visible text
  // \x1b and \n.
  const std::string control_name = (folder_ / "a\x1b[2J\nb" / "%d.png").string();
  const Case cases[] = {
      {"no input frame", {TAVRIN_PLUGIN_PATH, missing, Out()}, "no input frame"},
      {"a name with control characters", {TAVRIN_PLUGIN_PATH, control_name, Out()},
       "a\\x1b[2J\\nb/0.png\" is missing"},
      {"no number", {TAVRIN_PLUGIN_PATH, (folder_ / "in.png").string(), Out()}, "is not a pattern"},
      {"two numbers", {TAVRIN_PLUGIN_PATH, In(), (folder_ / "%d_%d.png").string()}, "is not a pattern"},
      {"no module", {(folder_ / "none.so").string(), In(), Out()}, "cannot load effect module"},
      {"no output folder", {TAVRIN_PLUGIN_PATH, In(), no_folder}, "cannot write"},
      {"amount above 10", {TAVRIN_PLUGIN_PATH, In(), Out(), "--amount", "11"}, "--amount"},
      {"amount not a number", {TAVRIN_PLUGIN_PATH, In(), Out(), "--amount", "nan"}, "--amount"},
      {"arguments missing", {TAVRIN_PLUGIN_PATH, In()}, "MODULE, INPUT and OUTPUT"},
      {"output over input", {TAVRIN_PLUGIN_PATH, In(), In()}, "would overwrite an input frame"},
      {"output over input by another name",
       {TAVRIN_PLUGIN_PATH, In(), (folder_ / "in" / ".." / "in" / "%04d.png").string()},
       "would overwrite an input frame"},
      {"another pattern for the same names",
       {TAVRIN_PLUGIN_PATH, In(), (folder_ / "in" / "000%d.png").string()},
       "would overwrite an input frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = Run(c.arguments);
    EXPECT_NE(run.exit_status, 0);
    // The message is what tells the cases apart: with these inputs a run that missed the case's
    // own error would still fail at the third frame.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Whatever the names hold, nothing reaches the terminal that it acts on.
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
  }
  // Frames 0 and 1 are written before frame 2 turns out to be of another size.
  const ProgramRun run = Run({TAVRIN_PLUGIN_PATH, In(), Out()});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("differs in size"), std::string::npos) << run.err;
}

// An output frame's name held by a link: the frame replaces the link, and what
// the link points to is left as it was; no temporary is left beside the frames.
TEST_F(FramesProgramTest, NeverWritesThroughALinkAtAnOutputName) {
  WriteInputs({TexturedFrame(24, 16, 0, 0), TexturedFrame(24, 16, 1, 0)});
  const fs::path target = folder_ / "precious.txt";
  { std::ofstream(target) << "keep me"; }
  const fs::path frame_one = FrameFileName(*ParseSequencePattern(Out()), 1);
  fs::create_symlink(target, frame_one);
  const ProgramRun run = Run({TAVRIN_PLUGIN_PATH, In(), Out()});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  std::ifstream kept(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
  // is_symlink looks at the name itself without following it, so this shows that the link is gone,
  // and the read below that a frame took its place.
  EXPECT_FALSE(fs::is_symlink(frame_one));
  EXPECT_EQ(ReadPngFrame(frame_one.string()).width(), 24);
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_ / "out")) {
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
  }
}

// MODULE names a file: one cut short is refused with one line before it is
// loaded (it used to end the program with a bus error), and a name without a
// slash is the file in the current folder, never a library on the loader's
// search path.
TEST_F(FramesProgramTest, AModuleIsAFileCheckedBeforeItIsLoaded) {
  WriteInputs({TexturedFrame(24, 16, 0, 0), TexturedFrame(24, 16, 1, 0)});
  const fs::path modules = folder_ / "modules";
  fs::create_directories(modules);
  for (const SpoiltModule& spoilt : WriteSpoiltModules(TAVRIN_PLUGIN_PATH, modules.string())) {
    SCOPED_TRACE(spoilt.what);
    const ProgramRun run = Run({spoilt.path, In(), Out()});
    EXPECT_EQ(run.exit_status, 1) << run.err;
    // One line break in the whole error output means that the refusal is a single line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(spoilt.message), std::string::npos) << run.err;
    // Nothing clears the output folder between modules, so a frame written for one of them would
    // fail the later ones as well.
    EXPECT_TRUE(fs::is_empty(folder_ / "out"));
  }
  fs::copy_file(TAVRIN_PLUGIN_PATH, modules / "copy.so");
  {
    // The block limits this object to one run. The last run below relies on copy.so not being in
    // the current folder.
    const CurrentFolder here(modules.string());
    const ProgramRun run = Run({"copy.so", In(), Out()});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_FALSE(fs::is_empty(folder_ / "out"));
  }
  // Removes the frames of the successful run, so that the final emptiness check speaks for the
  // last run only. ClearFolders would delete the inputs too, and the program still needs them.
  fs::remove_all(folder_ / "out");
  fs::create_directories(folder_ / "out");
  // The dynamic loader searches LD_LIBRARY_PATH for a name without a slash, so passing the bare
  // name on to it would find the copy and the run would succeed.
  const ProgramRun run =
      RunProgram(TAVRIN_FRAMES_PATH, {"copy.so", In(), Out()}, {{"LD_LIBRARY_PATH", modules.string()}});
  EXPECT_EQ(run.exit_status, 1) << run.err;
  EXPECT_NE(run.err.find("'copy.so': No such file"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_empty(folder_ / "out"));
}

// The numbered-file names tavrin-frames reads and writes (those of tavrin-blur).
// A backslash is a folder separator on Windows only; here it is part of a name.
TEST(SequenceNames, TakesOneNumberInTheFileName) {
  struct Case {
    const char* text;
    const char* frame_12;  // null: not a pattern
  };
  // A pattern needs exactly one %d or zero-padded %0Nd, after the last slash; %% stands for a
  // plain percent sign. A width of 18 is accepted and 19 refused, and so are a width without the
  // leading zero and a zero width.
  const Case cases[] = {
      {"in/%04d.png", "in/0012.png"}, {"%d.png", "12.png"},        {"a%%b_%03d", "a%b_012"},
      {"x%01d.png", "x12.png"},       {"%018d", "000000000000000012"}, {"in.png", nullptr},
      {"%d_%d.png", nullptr},         {"%019d.png", nullptr},      {"%4d.png", nullptr},
      {"%s.png", nullptr},            {"%d/x.png", nullptr},       {"%d\\x.png", "12\\x.png"},
      {"%00d", nullptr},              {"%", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<SequencePattern> pattern = ParseSequencePattern(c.text);
    // Stops at a disagreement, so inside the branch below the expected name is known not to be
    // null.
    ASSERT_EQ(pattern.has_value(), c.frame_12 != nullptr);
    if (pattern) {
      EXPECT_EQ(FrameFileName(*pattern, 12), c.frame_12);
    }
  }
}

TEST(SequenceNames, FindsTheIndexOfAPathItGives) {
  const SequencePattern padded = *ParseSequencePattern("in/%04d.png");
  EXPECT_EQ(FrameNumberOf(padded, "in/0012.png"), std::optional<int64_t>(12));
  EXPECT_EQ(FrameNumberOf(padded, "in/12345.png"), std::optional<int64_t>(12345));
  // Only a name that the pattern itself would produce has an index. Number 12 is written 0012, so
  // 012 is too short and 00012 has a zero too many, while 12345 above may outgrow the padding.
  for (const char* other : {"in/012.png", "in/00012.png", "in/00x2.png", "in/.png", "out/0012.png",
                            "in/0012.jpg", "in/0000000000000000000012.png"})
    EXPECT_EQ(FrameNumberOf(padded, other), std::nullopt) << other;
  EXPECT_EQ(FrameNumberOf(*ParseSequencePattern("%d"), "0"), std::optional<int64_t>(0));
}

TEST(PngFrame, KeepsEveryChannelAndRefusesWhatIsNoPng) {
  const fs::path file = fs::temp_directory_path() / ("tavrin-png-" + std::to_string(::getpid()));
  HostFrame frame = TexturedFrame(7, 5, 0.5, 0.25);
  // In a 7 x 5 frame both x / 7 and y / 5 are 0 everywhere, so every pixel gets alpha 0 and the
  // frame goes through the file fully transparent.
  VaryAlpha(frame);
  WritePngFrame(file.string(), frame);
  EXPECT_TRUE(SameFrames(frame, ReadPngFrame(file.string())));
  // Forty bytes keep the 8-byte PNG signature and the 25-byte header chunk, so the reader meets a
  // valid start and then runs out of data.
  fs::resize_file(file, 40);
  EXPECT_THROW(ReadPngFrame(file.string()), std::runtime_error);
  fs::remove(file);
  // A missing file must raise the same exception type as a damaged one.
  EXPECT_THROW(ReadPngFrame(file.string()), std::runtime_error);
}

}  // namespace
