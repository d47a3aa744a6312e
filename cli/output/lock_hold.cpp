#include "cli/output/lock_hold.h"

#include <poll.h>
#include <unistd.h>

#include <ostream>

#include "cli/output/atomic_output.h"
#include "cli/output/output_guard.h"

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

}  // namespace

void HoldOutputLocks(const CliOptions& options, std::ostream& out) {
  const OutputGuard guard(options);
  out << "locked" << std::endl;
  WaitForEndOfInput();
}
