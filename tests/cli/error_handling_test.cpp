// Bad input and interrupted runs: one "tavrin-blur: ..." line, the right exit
// status, and nothing under the final output name.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/cli/cli_test_support.h"
#include "tests/support/spoilt_modules.h"

// Each test here starts the command line program as a child process and judges it from outside, by
// its exit status, the text it prints and the files it leaves. The fixture prepares a scratch
// folder with two PNG frames and a text file, and the error tests and the interrupt test compare
// the folder's full listing with those three names, so that an output or a temporary left behind
// shows up. The table of bad arguments uses short tokens that the fixture turns into paths in that
// folder. The interrupt test spawns the program itself, since it needs the process id while the
// render is still running.
extern char** environ;

namespace {

struct ErrorCase {
  const char* name;
  // A token counts only as a whole argument; other strings, such as "missing.mp4", reach the
  // program unchanged.
  std::vector<std::string> arguments;  // "IN", "OUT", "TXT", "NODIR"... stand for paths
  int exit_status;
  // Must occur somewhere in the error output; for names with control characters it is the escaped
  // spelling.
  const char* message_part;
};

class ErrorHandlingTest : public ::testing::Test {
 protected:
  // Numbering starts at 0, so the two frames become in_0.png and in_1.png. The listings compared
  // in the tests spell out these names, so a change here must be made there too.
  void SetUp() override {
    WritePngSequence(MovingClip(32, 24, 2, 1.0f, 0.0f, false), folder_ / "in_%d.png", 0);
    std::ofstream(folder_ / "notes.txt") << "these are words, not frames\n";
  }

  std::string Expand(const std::string& argument) const {
    if (argument == "IN") return folder_ / "in_%d.png";
    if (argument == "OUT") return folder_ / "out.mp4";
    if (argument == "TXT") return folder_ / "notes.txt";
    if (argument == "NODIR") return folder_ / "no/such/dir/out.mp4";
    // notes.txt is a regular file, so no folder can be made beneath it, even by a program that
    // creates missing folders.
    if (argument == "NODIRSEQ") return folder_ / "notes.txt/dir/out_%04d.png";
    // Names the same files as IN in another spelling, which a plain comparison of the two strings
    // would miss.
    if (argument == "INALIAS") return folder_ / "./in_%d.png";
    if (argument == "FOLDER") return folder_.path();
    return argument;
  }

  ScratchFolder folder_;
};

TEST_F(ErrorHandlingTest, EveryErrorGivesOneLineItsStatusAndNoOutput) {
  const ErrorCase cases[] = {
      {"amount above 10", {"-a", "11", "IN", "OUT"}, 2, "--amount"},
      {"negative amount", {"-a", "-1", "IN", "OUT"}, 2, "--amount"},
      {"amount not a number", {"--amount", "lots", "IN", "OUT"}, 2, "--amount"},
      {"unknown quality", {"-q", "best", "IN", "OUT"}, 2, "--quality"},
      {"unknown option", {"--sharpen", "IN", "OUT"}, 2, "--sharpen"},
      {"missing output", {"IN"}, 2, "OUTPUT"},
      {"missing value", {"IN", "OUT", "--count"}, 2, "--count"},
      {"bad frame rate", {"--fps", "fast", "IN", "OUT"}, 2, "--fps"},
      {"shared buffer on a current host", {"--shared-buffer", "--host-version", "13", "IN", "OUT"}, 2,
       "--host-version"},
      {"unknown output type", {"IN", "out.xyz"}, 2, "out.xyz"},
      {"missing input file", {"missing.mp4", "OUT"}, 1, "missing.mp4"},
      {"sequence with no frames", {"nothing_%04d.png", "OUT"}, 1, "nothing_%04d.png"},
      {"input that is no video", {"TXT", "OUT"}, 1, "notes.txt"},
      {"unwritable output folder", {"IN", "NODIR"}, 1, "cannot write"},
      {"unwritable sequence folder", {"IN", "NODIRSEQ"}, 1, "cannot write"},
      {"start past the end", {"--start", "5", "IN", "OUT"}, 1, "--start"},
      {"output over the input", {"IN", "INALIAS"}, 2, "overwrite"},
      {"missing effect module", {"--plugin", "/nonexistent/module.so", "IN", "OUT"}, 1, "module"},
      {"a folder of numbered images", {"FOLDER", "OUT"}, 1, "give the pattern "},
      // Names holding control characters are shown quoted and escaped: none
      // can forge a line or act on the terminal.
      {"a missing input named with controls", {"mis\x1b[2J\nsing.mp4", "OUT"}, 1,
       "\"mis\\x1b[2J\\nsing.mp4\""},
      {"an unwritable output named with controls", {"IN", "no/such/\x1b]0;t\x07/out.mp4"}, 1,
       "cannot write \"no/such/\\x1b]0;t\\x07/out.mp4\""},
      {"an unknown option with controls", {"--sharp\x1b[31men", "IN", "OUT"}, 2,
       "--sharp\\x1b[31men"},
      {"a missing module named with controls", {"--plugin", "/nonexistent/mod\rule.so", "IN", "OUT"},
       1, "'\"/nonexistent/mod\\rule.so\"'"},
  };
  // All cases share one folder, so a file left by one case also fails the listing check of those
  // after it; the trace names the case.
  for (const ErrorCase& error : cases) {
    SCOPED_TRACE(error.name);
    std::vector<std::string> arguments;
    for (const std::string& argument : error.arguments) arguments.push_back(Expand(argument));
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.exit_status, error.exit_status) << run.err;
    // Searching backwards from position 0 can match only at the very start, so this is a "begins
    // with" test.
    EXPECT_EQ(run.err.rfind("tavrin-blur: ", 0), 0u) << run.err;
    // A raw line break from a hostile file name would raise the count to 2.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(error.message_part), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    // Only the input files and the notes remain: no output, no temporary.
    EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{"in_0.png", "in_1.png", "notes.txt"}));
  }
}

// --plugin names a file: one that is not a whole module for this machine is
// refused with one line before it is loaded (one cut short used to end the
// program with a bus error), and a name without a slash is the file in the
// current folder, never a library on the loader's search path.
TEST_F(ErrorHandlingTest, AModuleIsAFileCheckedBeforeItIsLoaded) {
  // The modules get a folder of their own, so that they do not appear in the listing of folder_.
  const ScratchFolder modules;
  for (const SpoiltModule& spoilt : WriteSpoiltModules(TAVRIN_PLUGIN_PATH, modules.path())) {
    SCOPED_TRACE(spoilt.what);
    const ToolRun run = RunTool({"--plugin", spoilt.path, Expand("IN"), Expand("OUT")});
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(spoilt.message), std::string::npos) << run.err;
    EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{"in_0.png", "in_1.png", "notes.txt"}));
  }
  // A whole module this time: it must load from the current folder below, and must not be found
  // from another one.
  std::filesystem::copy_file(TAVRIN_PLUGIN_PATH, modules / "copy.so");
  {
    const CurrentFolder here(modules.path());
    const ToolRun run = RunTool({"--plugin", "copy.so", "--about"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Tavrin Motion Blur", 0), 0u) << run.out;
  }
  const CurrentFolder elsewhere(folder_.path());
  // The loader searches LD_LIBRARY_PATH for a name without a slash, so passing the bare name on to
  // it would find the copy and the run would succeed. The expected failure shows that only the
  // current folder was looked in.
  const ToolRun run = RunProgram(TAVRIN_BLUR_PATH,
                                 {"--plugin", "copy.so", Expand("IN"), Expand("OUT")},
                                 {{"LD_LIBRARY_PATH", modules.path()}});
  EXPECT_EQ(run.exit_status, 1) << run.err;
  EXPECT_NE(run.err.find("'copy.so': No such file"), std::string::npos) << run.err;
  EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{"in_0.png", "in_1.png", "notes.txt"}));
}

TEST_F(ErrorHandlingTest, HelpVersionAndAboutSucceed) {
  const ToolRun help = RunTool({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("--motion-from"), std::string::npos);
  const ToolRun version = RunTool({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  // Only the program name is fixed here, while the check on --about below also fixes the version
  // number.
  EXPECT_EQ(version.out.rfind("tavrin-blur ", 0), 0u);
  const ToolRun about = RunTool({"--plugin", TAVRIN_PLUGIN_PATH, "--about"});
  EXPECT_EQ(about.exit_status, 0) << about.err;
  EXPECT_EQ(about.out.rfind("Tavrin Motion Blur, v1.3\n", 0), 0u) << about.out;
  EXPECT_EQ(about.out.find('\r'), std::string::npos);
}

TEST_F(ErrorHandlingTest, OneImageIsWrittenUnblurredWithANoteAndThePatternOfItsSequence) {
  // The last extension decides the output kind: one.png.mkv is a Matroska video, which is
  // lossless, so the frame can be compared exactly at the end.
  const ToolRun run = RunTool({"--plugin", TAVRIN_PLUGIN_PATH, folder_ / "in_1.png", folder_ / "one.png.mkv"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.err.find("has a single frame: one image has no motion"), std::string::npos) << run.err;
  // The slash binds tighter than the plus, so the path is joined first and then appended to the
  // words.
  EXPECT_NE(run.err.find("give the pattern " + folder_ / "in_%d.png"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("wrote 1 frame to"), std::string::npos) << run.err;
  EXPECT_EQ(CompareClips(ReadAllFrames(folder_ / "in_1.png"), ReadAllFrames(folder_ / "one.png.mkv")), "");
}

// Ctrl-C while the demo renders: the program stops cleanly with status 130 and
// leaves neither the video nor its temporary behind.
TEST_F(ErrorHandlingTest, InterruptRemovesTheTemporaryAndLeavesNoOutput) {
  const std::string output = folder_ / "demo.mp4";
  std::vector<std::string> all = {TAVRIN_BLUR_PATH, "--quiet", "--plugin", TAVRIN_PLUGIN_PATH,
                                  "--demo", output};
  std::vector<char*> argv;
  // These pointers refer into the strings of `all`, which must stay unchanged until the spawn; the
  // null entry added after the loop ends the list.
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, TAVRIN_BLUR_PATH, nullptr, nullptr, argv.data(), environ), 0);
  // Wait until the temporary exists: the render has begun.
  bool started = false;
  // At most 600 waits of 50 ms, about 30 seconds. The temporary is recognised by its leading dot,
  // which none of the fixture's own files has.
  for (int tries = 0; tries < 600 && !started; ++tries) {
    for (const std::string& name : folder_.Entries()) started = started || name[0] == '.';
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(started);
  kill(child, SIGINT);
  int status = 0;
  // Blocks until the child has ended, so the listing below is taken after any cleanup.
  waitpid(child, &status, 0);
  // True only if the program exited by itself; a process killed by the signal fails here. The
  // status 130 is 128 plus 2, the number of SIGINT.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{"in_0.png", "in_1.png", "notes.txt"}));
}

}  // namespace
