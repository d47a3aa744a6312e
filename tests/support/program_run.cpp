/*
 * Starts a child process with its own argument list and environment, waits for it to end and
 * gathers its exit status, resource use and output. Output travels through temporary files rather
 * than pipes, so a child that writes a lot never blocks on a reader, and the files are read only
 * after the child has been reaped. A failure before or during the wait returns the ProgramRun as
 * it stands, with exit_status still -1.
 */
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/file_bytes.h"

extern char** environ;

namespace {

// A temporary file that is removed again at the end of the run.
class CaptureFile {
 public:
  CaptureFile() {
    // mkstemp writes the chosen name over the X's, so this has to be a writable array. On failure
    // path_ stays empty, which ok() reports and the destructor checks.
    char name[] = "/tmp/tavrin-program-XXXXXX";
    const int file = mkstemp(name);
    if (file < 0) return;
    close(file);
    path_ = name;
  }
  ~CaptureFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  // A copy would unlink the same path a second time.
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The current environment with `changes` added or replacing what they name.
std::vector<std::string> ChangedEnvironment(const ProgramEnvironment& changes) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    bool replaced = false;
    // The "=" is part of the match, so a change to PATH replaces "PATH=/bin" but leaves
    // "PATH_INFO=x" alone.
    for (const auto& [name, value] : changes) replaced |= variable.rfind(name + "=", 0) == 0;
    if (!replaced) variables.push_back(variable);
  }
  for (const auto& [name, value] : changes) variables.push_back(name + "=" + value);
  return variables;
}

// The null-terminated array that argv and envp need. The pointers borrow from `words`, which must
// outlive them and stay unmodified.
std::vector<char*> PointersTo(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Waits for `child`, killing it once `time_limit_seconds` (unless 0) have passed
// (then `killed` is set). False when it could not be waited for.
bool WaitFor(pid_t child, int time_limit_seconds, int* status, struct rusage* usage, bool* killed) {
  if (time_limit_seconds > 0) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(time_limit_seconds);
    pid_t waited = 0;
    // With WNOHANG, wait4 returns 0 while the child is still running, so the loop polls every 5
    // ms.
    while ((waited = wait4(child, status, WNOHANG, usage)) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        *killed = true;
        // The killed child still has to be reaped; the blocking wait4 below does that and fills in
        // status and usage.
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (waited == child) return true;
  }
  return wait4(child, status, 0, usage) == child;
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const ProgramEnvironment& environment, const ProgramOptions& options) {
  ProgramRun run;
  CaptureFile out;
  CaptureFile err;
  if (options.capture_output && (!out.ok() || !err.ok())) return run;
  const std::string out_path = options.capture_output ? out.path() : "/dev/null";
  const std::string err_path = options.capture_output ? err.path() : "/dev/null";

  std::vector<std::string> variables = ChangedEnvironment(environment);
  std::vector<char*> envp = PointersTo(variables);
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = PointersTo(words);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_TRUNC,
                                   0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_TRUNC,
                                   0);
  pid_t child = 0;
  const int spawned =
      posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns an error number directly, not -1 with errno.
  if (spawned != 0) return run;

  int status = 0;
  struct rusage usage {};
  bool killed = false;
  if (!WaitFor(child, options.time_limit_seconds, &status, &usage, &killed)) return run;
  // A child ended by SIGKILL (9) gives 128 + 9 = 137, as a shell would report it.
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peak_kib = usage.ru_maxrss;
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (options.capture_output) {
    run.out = ReadFileBytes(out.path());
    run.err = ReadFileBytes(err.path());
  }
  // Appended after err is read, since that assignment would overwrite it; it is added even when
  // output is not captured.
  if (killed) run.err += "[killed: still running after the test's time limit]\n";
  return run;
}
