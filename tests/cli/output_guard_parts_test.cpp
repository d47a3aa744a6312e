// The parts behind the output checks: which name patterns can meet, what a
// temporary's name says, and how complete frames are described.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli/base/cli_error.h"
#include "cli/output/atomic_output.h"
#include "cli/output/completed_frames.h"
#include "cli/output/file_set.h"
#include "cli/output/folder_files.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/file_bytes.h"

namespace {

// Checks the helpers that keep outputs from damaging other files. The pattern, temporary name and
// frame list tests work on names alone, while the folder tests use a scratch folder with a file of
// known bytes, plant something where the output code will open or rename, and then look that those
// bytes are unchanged. An AtomicOutputFile knows its temporary's name once constructed, Create
// makes that file and Commit moves it to the final name, so a test can interfere between the
// steps.
TEST(NamePatternsTest, PatternsMeetWhenSomeNumbersGiveOneName) {
  // The numbers on the two sides need not be equal: f%d with 12 and f1%d with 2 both give f12.png.
  // Patterns whose fixed text differs before the number or in the extension can never meet.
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
  // The final name itself looks like that of a temporary, so the reader must go by the last marker
  // in the name and not the first.
  AtomicOutputFile file("some/folder/out.tavrin-1-2.part.png");
  // Only the last path component is parsed, since the folder is no part of a temporary's name.
  const std::string name = file.temp_path().substr(file.temp_path().rfind('/') + 1);
  const std::optional<TemporaryName> parsed = ParseTemporaryName(name);
  ASSERT_TRUE(parsed.has_value()) << name;
  EXPECT_EQ(parsed->final_name, "out.tavrin-1-2.part.png");
  EXPECT_EQ(parsed->pid, getpid());
  EXPECT_EQ(parsed->host, ThisHostName());
  EXPECT_FALSE(parsed->name_cut);
  // Host names with dashes, and the names of earlier versions, which had no
  // random part, and before that no host.
  const struct {
    const char* name;
    const char* final_name;
    const char* host;
    pid_t pid;
  } names[] = {
      {".out.png.tavrin-render-04-12-3-0123456789abcdef.part", "out.png", "render-04", 12},
      {".out.png.tavrin-7-12-3-ffffffffffffffff.part", "out.png", "7", 12},
      {".out.png.tavrin-render-04-12-3.part", "out.png", "render-04", 12},
      {".out.png.tavrin-7-12-3.part", "out.png", "7", 12},
      {".out.png.tavrin-12-3.part", "out.png", "", 12},
  };
  // Host names may contain dashes, so the fields only come out right when taken from the end: in
  // "render-04-12-3" the counter is 3, the process 12 and the rest the host. "7-12-3" has the host
  // "7", and "12-3" has none.
  for (const auto& n : names) {
    const std::optional<TemporaryName> read = ParseTemporaryName(n.name);
    ASSERT_TRUE(read.has_value()) << n.name;
    EXPECT_EQ(read->final_name, n.final_name) << n.name;
    EXPECT_EQ(read->host, n.host) << n.name;
    EXPECT_EQ(read->pid, n.pid) << n.name;
  }
  // At 304 bytes the name exceeds the 255 that file systems commonly allow, so the temporary
  // carries a shortened one, and name_cut warns that final_name is not the whole name.
  AtomicOutputFile long_name(std::string(300, 'x') + ".png");
  const std::optional<TemporaryName> cut = ParseTemporaryName(long_name.temp_path());
  ASSERT_TRUE(cut.has_value());
  EXPECT_TRUE(cut->name_cut);
  // Each name misses one thing: the leading dot, the marker, the final name, the host, a numeric
  // process or the counter, or its random part is in capitals or has 15 digits instead of 16.
  for (const char* other : {"out.png", ".out.png.part", ".out.png.tavrin-x-1.part",
                            ".out.png.tavrin-12-.part", ".tavrin-12-1.part", "out.tavrin-1-2.part",
                            ".out.png.tavrin--12-1.part", ".out.png.tavrin-h-x-1.part",
                            ".out.png.tavrin-h-12-0123456789abcdef.part",  // no counter
                            ".out.png.tavrin-h-12-1-0123456789ABCDEF.part",
                            ".out.png.tavrin-h-12-1-0123456789abcde.part"}) {
    EXPECT_FALSE(ParseTemporaryName(other).has_value()) << other;
  }
}

TEST(TemporaryNameTest, TwoTemporariesOfOneFileHaveNamesThatCannotBeGuessed) {
  // The same file, process and host: only the random part tells them apart
  // beyond the counter, and it differs in more than the counter's place.
  AtomicOutputFile first("out.png");
  AtomicOutputFile second("out.png");
  const std::string a = first.temp_path();
  const std::string b = second.temp_path();
  // The random part is hexadecimal and has no dash, so the text after the last dash is that part
  // with ".part".
  const std::string random_a = a.substr(a.rfind('-') + 1);
  const std::string random_b = b.substr(b.rfind('-') + 1);
  EXPECT_EQ(random_a.size(), std::string("0123456789abcdef.part").size()) << a;
  EXPECT_NE(random_a, random_b) << a << " " << b;
}

namespace fs = std::filesystem;

// What a test plants at a name that a lock or temporary would be opened at.
enum class Planted { kLinkToFile, kLinkToNothing, kNamedPipe, kFolder, kHardLink };

TEST(FolderFilesTest, ANameHoldingAnythingButARegularFileIsNeverOpenedThrough) {
  ScratchFolder folder;
  const std::string target = folder / "precious.txt";
  const std::string name = ".out.png.tavrin-lock";
  // The same entry as `name`, but as a full path: the open call takes the name relative to the
  // folder's descriptor, and the path is what its message shows.
  const std::string planted = folder / name;
  const struct {
    const char* what;
    Planted planted;
    const char* reason;
  } cases[] = {
      {"a link to a file", Planted::kLinkToFile, "is a symbolic link"},
      {"a link to nothing", Planted::kLinkToNothing, "is a symbolic link"},
      {"a named pipe", Planted::kNamedPipe, "is a named pipe"},
      {"a folder", Planted::kFolder, "is a folder"},
      {"a second name of a file", Planted::kHardLink, "has other names (hard links)"},
  };
  const FolderHandle handle(folder.path(), "OUTPUT out.png");
  // As a lock is opened, and as a temporary is made.
  for (const int flags : {O_RDWR | O_CREAT, O_RDWR | O_CREAT | O_EXCL}) {
    for (const auto& c : cases) {
      // Both ways of opening must give the same reason; with O_EXCL the message must not merely
      // say that the name exists.
      SCOPED_TRACE(std::string(c.what) + ((flags & O_EXCL) ? ", made new" : ", opened"));
      // Written anew in each round; the temporary stream closes at the end of this statement, so
      // the bytes are in the file before anything is planted.
      std::ofstream(target) << "keep me";
      switch (c.planted) {
        case Planted::kLinkToFile: fs::create_symlink(target, planted); break;
        // O_CREAT through such a link would make the file it points to, which is why "missing" is
        // looked for after the attempt.
        case Planted::kLinkToNothing: fs::create_symlink(folder / "missing", planted); break;
        case Planted::kNamedPipe: ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0); break;
        case Planted::kFolder: fs::create_directory(planted); break;
        // A hard link is a regular file by type, so only its link count gives it away.
        case Planted::kHardLink: fs::create_hard_link(target, planted); break;
      }
      try {
        // Reached only if the open wrongly succeeds; the descriptor is closed and the failure
        // recorded, and the remaining cases still run.
        close(OpenRegularFileOrThrow(handle.descriptor(), name, flags, "OUTPUT out.png", planted));
        ADD_FAILURE() << "opened";
      } catch (const CliError& error) {
        EXPECT_EQ(std::string(error.what()), "cannot write OUTPUT out.png: " + planted + " " +
                                                 c.reason + "; remove it or choose another output");
        EXPECT_EQ(error.exit_status(), kExitFailure);
      }
      EXPECT_EQ(ReadFileBytes(target), "keep me");
      EXPECT_FALSE(fs::exists(folder / "missing"));
      // Removes the planted entry itself, not what a link points to, and frees the name for the
      // next case.
      fs::remove_all(planted);
    }
  }
  // A regular file of one name is opened; with O_EXCL only where nothing is.
  const int made = OpenRegularFileOrThrow(handle.descriptor(), name, O_RDWR | O_CREAT | O_EXCL,
                                          "OUTPUT out.png", planted);
  ASSERT_GE(made, 0);
  close(made);
  // The file made just above is now in the way, so making it new must fail, while the plain open
  // after this accepts the same file.
  EXPECT_THROW(OpenRegularFileOrThrow(handle.descriptor(), name, O_RDWR | O_CREAT | O_EXCL,
                                      "OUTPUT out.png", planted),
               CliError);
  close(OpenRegularFileOrThrow(handle.descriptor(), name, O_RDWR | O_CREAT, "OUTPUT out.png",
                               planted));
}

TEST(FolderFilesTest, ATemporaryReplacedByALinkIsNotRenamedToTheFinalName) {
  ScratchFolder folder;
  const std::string target = folder / "precious.txt";
  std::ofstream(target) << "keep me";
  const std::string final_path = folder / "out.png";
  AtomicOutputFile file(final_path);
  // Only the file is needed, so its descriptor is closed at once; the temporary stays in the
  // folder until it is committed or removed.
  close(file.Create());
  // Another user of the folder swaps the temporary for a link.
  ASSERT_EQ(unlink(file.temp_path().c_str()), 0);
  fs::create_symlink(target, file.temp_path());
  EXPECT_THROW(file.Commit(), CliError);
  // symlink_status looks at the name itself, so a link moved to the final name would be noticed
  // too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(final_path)));
  EXPECT_EQ(ReadFileBytes(target), "keep me");
  // Not ours: left where it is.
  EXPECT_TRUE(fs::is_symlink(file.temp_path()));
  // A file written whole goes under its name as a regular file, and the
  // temporary is gone.
  fs::remove(file.temp_path());
  // Now the final name is the link: the write must replace the link itself and not go through it
  // into the target.
  fs::create_symlink(target, final_path);
  WriteFileAtomically(final_path, "new", 3);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(final_path)));
  EXPECT_EQ(ReadFileBytes(final_path), "new");
  EXPECT_EQ(ReadFileBytes(target), "keep me");
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"out.png", "precious.txt"}));
}

TEST(CompletedFramesTest, RunsOfFramesAreNamedInOrder) {
  CompletedFrames frames(*ParseSequencePattern("out/%04d.png"));
  EXPECT_EQ(frames.Describe(), "");
  // Added out of order and with 11 twice: the runs are 10 to 12, 14 and 20, and the repeated frame
  // counts once, which makes 5 files.
  for (int64_t number : {12, 10, 11, 11, 20, 14}) frames.Add(number);
  EXPECT_EQ(frames.Describe(),
            "out/0010.png to out/0012.png, out/0014.png, out/0020.png (5 files)");
  frames.Add(30);
  // 13 closes the gap between 10 to 12 and 14, so two runs become one.
  frames.Add(13);
  EXPECT_EQ(frames.Describe(),
            "out/0010.png to out/0014.png, out/0020.png, out/0030.png (7 files)");
  // A fourth run is no longer named but counted as a run, while the total in brackets still covers
  // its frame.
  frames.Add(40);
  EXPECT_EQ(frames.Describe(),
            "out/0010.png to out/0014.png, out/0020.png, out/0030.png, and 1 more run of frames "
            "(8 files)");
}

}  // namespace
