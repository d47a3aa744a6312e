// The locks of a run held on behalf of another program, a render farm whose job
// writes an output through many runs: the job holds the output's locks for its
// whole length, so that a second job or a plain run on the same output is
// refused as a second run is. The locks go with this process, and it ends when
// the program that started it closes its standard input or ends itself.
#pragma once

#include <iosfwd>

#include "cli/base/cli_options.h"

// Takes the locks a run of `options` would take (after the same checks, making
// the same folders), writes "locked" and a newline to `out`, and holds them until
// standard input reaches its end or a stop signal comes. Throws CliError, as the
// run would, when another run holds the output.
void HoldOutputLocks(const CliOptions& options, std::ostream& out);
