/*
 * Starts a child program, polls it against a deadline and returns its exit status with the text of
 * both output streams. The streams go to two temporary files, which are read back once the child
 * has been reaped and then removed. If a temporary file or the child cannot be created, the result
 * keeps exit status -1 and empty text.
 */
#include "tests/frei0r/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

std::string ReadWholeFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      int time_limit_seconds) {
  // mkstemp overwrites the X's in place, so these must be writable arrays.
  char log_name[] = "/tmp/tavrin-frei0r-err-XXXXXX";
  char out_name[] = "/tmp/tavrin-frei0r-out-XXXXXX";
  ProgramRun run;
  const int log = mkstemp(log_name);
  if (log < 0) return run;
  close(log);
  const int out = mkstemp(out_name);
  if (out < 0) {
    unlink(log_name);
    return run;
  }
  close(out);

  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    bool replaced = false;
    // Including the "=" matches whole names only: overriding PATH drops "PATH=/bin" but keeps
    // "PATHEXT=x".
    for (const auto& [name, value] : environment) replaced |= variable.rfind(name + "=", 0) == 0;
    if (!replaced) variables.push_back(variable);
  }
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers refer to the strings' own buffers, so the vector must not change until the
  // spawn is done.
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = {program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // With files instead of pipes, the child cannot stall on a full pipe while the parent only
  // polls.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_name, O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_name, O_WRONLY | O_TRUNC, 0);
  pid_t child = 0;
  // posix_spawn does not search PATH, so the program must be given as a path.
  const int spawned =
      posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == 0) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(time_limit_seconds);
    int status = 0;
    bool killed = false;
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        // Reaps the killed child and fills in status; SIGKILL then gives 128 + 9 = 137 below.
        waitpid(child, &status, 0);
        killed = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadWholeFile(out_name);
    run.err = ReadWholeFile(log_name);
    if (killed) run.err += "[killed: still running after the test's time limit]\n";
  }
  unlink(log_name);
  unlink(out_name);
  return run;
}
