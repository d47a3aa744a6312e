// Output files that appear under their final name only when complete: each is
// written under a temporary name beside the target and renamed at the end. An
// interrupted or failed run removes its temporaries, also on SIGINT, SIGTERM and
// SIGHUP. A temporary's name carries the host and the id of the process that made
// it, so a later run can tell the leftovers of a killed run from the files of a
// live one, also on storage that several machines write, and a random part, so
// that nobody can plant anything at it in advance. It is made new in its folder,
// never through a link, and only the file made so is renamed to the final name.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "cli/base/cli_error.h"
#include "cli/output/file_identity.h"
#include "cli/output/folder_files.h"

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (the terminal closed) and
// ignores SIGPIPE, so a closed standard error does not end the run: writes to it
// then simply fail. The first signal only asks the
// program to stop (StopRequested() turns true; the render loop winds down and
// removes its temporaries); a second one removes every registered temporary at
// once and exits with status 128 + signal. The handlers are installed without
// SA_RESTART: a call blocked in the thread that takes the signal (opening or
// reading a FIFO that nobody writes, say) returns EINTR instead of waiting on,
// so that its caller looks at the stop flag (cli/pipeline/stop_watch.h wakes the
// other threads).
void InstallStopHandlers();
// Nonzero once a stop signal arrived: the signal's number.
int StopSignal();
inline bool StopRequested() { return StopSignal() != 0; }
// Once a stop signal has arrived, throws what a stopped run ends with:
// CliError "interrupted" with status 128 + signal.
void ThrowIfStopRequested();
// The error a run ends with. After a stop signal every failure is its
// consequence (a read given up, a queue cancelled): the run reports the stop
// instead, unless `error` reports it already (with what it adds to it).
CliError ErrorAfterStop(const CliError& error);

class AtomicOutputFile {
 public:
  // Chooses a temporary name beside `final_path` (a hidden name in the same
  // directory, so the rename stays on one file system) and registers it for
  // removal on a second signal. Creates nothing yet (see Create()).
  explicit AtomicOutputFile(const std::string& final_path);
  // Removes the temporary unless committed.
  ~AtomicOutputFile();

  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

  const std::string& temp_path() const { return temp_path_; }
  const std::string& final_path() const { return final_path_; }

  // Makes the temporary: a new regular file in the final file's folder, opened
  // for reading and writing (O_CREAT | O_EXCL, never through a link). Returns its
  // descriptor, which the caller closes. Throws CliError: anything at the name
  // is refused.
  int Create();
  // Renames the finished temporary to the final name, in the folder opened by
  // Create(), when its name still holds the file made there. Throws CliError.
  void Commit();
  // Removes the temporary now, if it was made and its name still holds it
  // (nothing happens after a commit).
  void Discard();

 private:
  std::string TempName() const;
  bool TemporaryIsOurs() const;

  std::string final_path_;
  std::string temp_path_;
  FolderHandle folder_;  // opened by Create()
  FileIdentity made_{};  // of the file Create() made
  bool created_ = false;
  int slot_ = -1;
  bool done_ = false;
};

// What a temporary's file name (no folder) says: the final file name it stands
// for, cut to `kTemporaryNameKeep` characters, and the host and process that made
// it.
struct TemporaryName {
  std::string final_name;
  bool name_cut = false;  // final_name is only the first kTemporaryNameKeep characters
  std::string host;       // empty in the names of earlier versions, which had none
  pid_t pid = 0;
};
constexpr size_t kTemporaryNameKeep = 160;
// Empty for names that are no temporary of this program.
std::optional<TemporaryName> ParseTemporaryName(const std::string& file_name);

// This machine's name as temporaries carry it: the host name up to its first
// dot, letters, digits, '-' and '_' only (others become '_'), at most 32
// characters; "" when the system gives none.
const std::string& ThisHostName();

// A file that a second stop signal removes before the program exits (a lock
// file, say); -1 when no slot was free. Unregister before removing it normally.
// With `held_lock` (a descriptor of the file) it is removed only when a write
// lock over the whole file can be had at once on it, that is when no other
// process holds any part of the file.
int RegisterRemovalOnSignal(const std::string& path, int held_lock = -1);
void UnregisterRemovalOnSignal(int slot);

// Writes `bytes` to `path` through a temporary and a rename. Throws CliError.
void WriteFileAtomically(const std::string& path, const void* bytes, size_t size);
