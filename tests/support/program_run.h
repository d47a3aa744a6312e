// Running a real program (tavrin-blur, ffmpeg, melt) headless from a test or a
// benchmark: standard input empty, its output captured or thrown away, with an
// optional time limit after which it is killed.
#pragma once

#include <sys/types.h>

#include <memory>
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
  double cpu_seconds = 0;  // the processor time it used, user and system
};

// Runs `program` (a path, or a name looked up in PATH) with `arguments` and `environment`, and
// waits for it.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const ProgramEnvironment& environment = {},
                      const ProgramOptions& options = {});

// A program started as RunProgram starts it, for a test that acts on it while it
// runs (sends it a signal, say). Killed and waited for at the end if still running.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const ProgramEnvironment& environment = {},
                    const ProgramOptions& options = {});
  ~BackgroundProgram();

  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  // The process id; -1 when it never started.
  pid_t pid() const { return pid_; }
  // Waits for it to end (killed once the time limit, counted from now, has
  // passed) and tells how it ran; once only.
  ProgramRun Wait();

 private:
  class Capture;
  ProgramOptions options_;
  std::unique_ptr<Capture> out_;
  std::unique_ptr<Capture> err_;
  pid_t pid_ = -1;
};
