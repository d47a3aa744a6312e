// Outputs that exist already, handled as FFmpeg's programs handle them: -y
// overwrites, -n refuses (exit 1); with neither the user is asked on a terminal
// ("File 'out.mp4' already exists. Overwrite? [y/N] "), and without a terminal
// the run overwrites, as it always did, and says so on standard error.
#pragma once

#include <iosfwd>

#include "cli/base/cli_options.h"

// Where the question is asked: `answers` is read for the answer when `terminal`
// (standard input is one), `errors` takes the question and the notes.
struct OverwritePrompt {
  bool terminal = false;
  std::istream* answers = nullptr;
  std::ostream* errors = nullptr;
};

// Throws CliError (status 1) when an output exists and may not be overwritten.
// Call before anything is made: after the outputs' usage checks.
void ApplyOverwriteRule(const CliOptions& options, const OverwritePrompt& prompt);

// The prompt on this process's standard input and error.
OverwritePrompt StandardOverwritePrompt();
