/*
 * Runs a program as a child process and gathers its exit status, output, peak memory and CPU time.
 * The constructor spawns the child with its output sent to temporary files or to /dev/null, and
 * Wait reaps it, then reads those files back. Both share pid_, which is positive only while a
 * spawned child is still to be reaped; the destructor kills and reaps such a child. RunProgram
 * does the whole round in one call.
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

// The current environment with `changes` added or replacing what they name.
std::vector<std::string> ChangedEnvironment(const ProgramEnvironment& changes) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    bool replaced = false;
    // The "=" is part of the match, so a change to PATH leaves PATHEXT alone.
    for (const auto& [name, value] : changes) replaced |= variable.rfind(name + "=", 0) == 0;
    if (!replaced) variables.push_back(variable);
  }
  for (const auto& [name, value] : changes) variables.push_back(name + "=" + value);
  return variables;
}

// The pointers borrow the strings' own storage, so `words` must outlive them unchanged. The
// closing null is how argv and envp mark their end.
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
    // With WNOHANG, wait4 gives 0 while the child still runs, so the loop looks again every 5 ms
    // until the child ends, the call fails or the deadline passes.
    while ((waited = wait4(child, status, WNOHANG, usage)) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        *killed = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // After a kill `waited` is still 0, so control goes on to the blocking wait4, which reaps the
    // killed child and fills in its status and usage.
    if (waited == child) return true;
  }
  return wait4(child, status, 0, usage) == child;
}

}  // namespace

// A temporary file that is removed again at the end of the run.
class BackgroundProgram::Capture {
 public:
  Capture() {
    // A writable array, because mkstemp replaces the X's in place.
    char name[] = "/tmp/tavrin-program-XXXXXX";
    const int file = mkstemp(name);
    if (file < 0) return;
    // Only the name is kept: the child opens the file by path, and Wait reads it by path.
    close(file);
    path_ = name;
  }
  ~Capture() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  // A copy would unlink the same path a second time.
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const ProgramEnvironment& environment, const ProgramOptions& options) {
  // The temporary lives to the end of this statement, so its capture files are still there while
  // Wait reads them.
  return BackgroundProgram(program, arguments, environment, options).Wait();
}

BackgroundProgram::BackgroundProgram(const std::string& program,
                                     const std::vector<std::string>& arguments,
                                     const ProgramEnvironment& environment,
                                     const ProgramOptions& options)
    : options_(options), out_(std::make_unique<Capture>()), err_(std::make_unique<Capture>()) {
  if (options.capture_output && (!out_->ok() || !err_->ok())) return;
  const std::string out_path = options.capture_output ? out_->path() : "/dev/null";
  const std::string err_path = options.capture_output ? err_->path() : "/dev/null";

  std::vector<std::string> variables = ChangedEnvironment(environment);
  std::vector<char*> envp = PointersTo(variables);
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // `argv` and `envp` point into `words` and `variables`, which therefore stay untouched until the
  // spawn call returns.
  std::vector<char*> argv = PointersTo(words);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // No O_CREAT: the target already exists, so the mode of 0 is never used.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_TRUNC,
                                   0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_TRUNC,
                                   0);
  pid_t child = 0;
  const int spawned =
      posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == 0) pid_ = child;
}

BackgroundProgram::~BackgroundProgram() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

ProgramRun BackgroundProgram::Wait() {
  ProgramRun run;
  if (pid_ <= 0) return run;
  const pid_t child = pid_;
  // Cleared before reaping, since the kernel may reuse the number afterwards and the destructor
  // must not signal a stranger. A second Wait returns a default ProgramRun.
  pid_ = -1;
  int status = 0;
  struct rusage usage {};
  bool killed = false;
  if (!WaitFor(child, options_.time_limit_seconds, &status, &usage, &killed)) return run;
  // A child ended by a signal gets 128 plus its number, as in shells: SIGKILL, 9, gives 137.
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peak_kib = usage.ru_maxrss;
  // User plus system time: 1 s 500000 us and 0 s 250000 us make 1.75.
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  if (options_.capture_output) {
    run.out = ReadFileBytes(out_->path());
    run.err = ReadFileBytes(err_->path());
  }
  // Appended after the capture is read, as that assignment would overwrite it.
  if (killed) run.err += "[killed: still running after the test's time limit]\n";
  return run;
}
