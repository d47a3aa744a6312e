// Running a real program (tavrin-blur, ffmpeg, melt) headless from a test or a
// benchmark: standard input empty, its output captured or thrown away, with an
// optional time limit after which it is killed.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Variables (name, value) added to the environment, replacing those of the same name.
using ProgramEnvironment = std::vector<std::pair<std::string, std::string>>;

struct ProgramOptions {
  // Killed after this long; 0: waited for however long it runs.
  int time_limit_seconds = 120;
  // Standard output and error kept in ProgramRun::out and ::err; off: /dev/null.
  bool capture_output = true;
};

struct ProgramRun {
  int exit_status = -1;  // 128 + signal when killed by one; -1 when it never started
  std::string out;       // its standard output (when captured)
  std::string err;       // its standard error (when captured)
  long peak_kib = 0;     // its peak resident memory
  double cpu_seconds = 0;  // its user and system time
};

// Runs `program` (a path, or a name looked up in PATH) with `arguments` and `environment`, and
// waits for it.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const ProgramEnvironment& environment = {},
                      const ProgramOptions& options = {});
