// Running a real program (ffmpeg, melt) headless from a test, with a time limit.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ProgramRun {
  int exit_status = -1;  // 128 + signal when killed by one
  std::string out;       // its standard output
  std::string err;       // its standard error
};

// Runs `program` with `arguments`, the environment extended by `environment`
// (name, value), standard input empty; killed after `time_limit_seconds`.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      int time_limit_seconds = 120);
