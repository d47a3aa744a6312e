// A lock beside an output, so that two runs never write the same files at once.
// The lock is the kernel's (flock on a hidden file beside the output): it goes
// with the process however that ends, a crash or SIGKILL included.
#pragma once

#include <string>

// The ending of lock file names.
constexpr char kLockFileEnding[] = ".tavrin-lock";

// Removes a lock file that no run holds (one left by a killed run); a held one
// stays.
void RemoveUnheldLock(const std::string& lock_path);

class OutputLock {
 public:
  // Locks `lock_path` for `output_label` (how the messages name the output).
  // Throws CliError (status 1) when another run holds it or the file cannot be
  // made.
  OutputLock(const std::string& lock_path, const std::string& output_label);
  // Removes the lock file and lets the lock go.
  ~OutputLock();

  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;

 private:
  std::string path_;
  int descriptor_ = -1;
  int signal_slot_ = -1;
};
