// The command line of tavrin-blur, parsed into the run's settings (CliOptions).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "cli/base/cli_options.h"

// What parsing decided: go on with the options, or exit now with a status (after
// --help, --version or a usage error, whose message has already been printed).
struct ParseOutcome {
  bool run = false;
  int exit_status = 0;
};

// Parses argv. Usage errors print one "tavrin-blur: ..." line to `errors` and give
// exit status 2; --help and --version print to `out` and give 0.
ParseOutcome ParseCommandLine(int argc, const char* const* argv, CliOptions& options,
                              std::ostream& out, std::ostream& errors);

// "25", "12.5", "29.97" (taken as 30000/1001, as are the other NTSC rates) or
// "30000/1001". Empty for anything that is not a positive rate whose fraction fits
// the host's time fields.
std::optional<FrameRate> ParseFrameRate(const std::string& text);
