#include "cli/guard/lock_hold.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "cli/base/cli_error.h"
#include "cli/guard/output_guard.h"
#include "cli/output/atomic_output.h"
#include "cli/output/sequence_pattern.h"
#include "hostkit/shown_name.h"

namespace {

constexpr int kStopPollMilliseconds = 200;

// Waits for the end of standard input (what is read is thrown away) or a stop
// signal.
void WaitForEndOfInput() {
  char discarded[256];
  while (!StopRequested()) {
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, kStopPollMilliseconds);
    if (ready <= 0) continue;  // a signal or the timeout: look at the stop flag again
    if (read(STDIN_FILENO, discarded, sizeof discarded) <= 0) return;
  }
}

// A run makes a sequence's folder but not a video's, and fails when it writes a
// video into a folder that is not there; a lock on such an output cannot be held.
void CheckVideoFolderExists(const std::string& output) {
  if (ParseSequencePattern(output)) return;
  std::string folder = std::filesystem::path(output).parent_path().string();
  if (folder.empty()) folder = ".";
  struct stat status;
  if (stat(folder.c_str(), &status) != 0) {
    throw CliError("cannot write " + ShownName(output) + ": " + std::strerror(errno));
  }
}

}  // namespace

void HoldOutputLocks(const CliOptions& options, std::ostream& out) {
  CheckVideoFolderExists(options.output);
  const OutputGuard guard(options);
  out << "locked" << std::endl;
  WaitForEndOfInput();
}
