#include "cli/output_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/atomic_output.h"
#include "cli/cli_error.h"

namespace {

// The process id the holder wrote into the lock file, or "" when unreadable.
std::string HolderOf(int descriptor) {
  char text[32] = {};
  const ssize_t got = pread(descriptor, text, sizeof text - 1, 0);
  if (got <= 0) return std::string();
  std::string holder(text, static_cast<size_t>(got));
  while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
  return holder;
}

bool SameFile(int descriptor, const std::string& path) {
  struct stat open_file, named_file;
  return fstat(descriptor, &open_file) == 0 && stat(path.c_str(), &named_file) == 0 &&
         open_file.st_dev == named_file.st_dev && open_file.st_ino == named_file.st_ino;
}

}  // namespace

void RemoveUnheldLock(const std::string& lock_path) {
  const int descriptor = open(lock_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return;
  // Held now by this process, it is removed the way a holder removes it.
  if (flock(descriptor, LOCK_EX | LOCK_NB) == 0 && SameFile(descriptor, lock_path)) {
    unlink(lock_path.c_str());
  }
  close(descriptor);
}

OutputLock::OutputLock(const std::string& lock_path, const std::string& output_label)
    : path_(lock_path) {
  // A holder removes the lock file before it lets go; a file taken just then is
  // no longer the one under the name, so the lock is taken again on the new one.
  for (;;) {
    descriptor_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor_ < 0) {
      throw CliError("cannot write " + output_label + ": " + std::strerror(errno));
    }
    if (flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      const std::string holder = error == EWOULDBLOCK ? HolderOf(descriptor_) : std::string();
      close(descriptor_);
      descriptor_ = -1;
      if (error != EWOULDBLOCK) {
        throw CliError("cannot lock " + output_label + ": " + std::strerror(error));
      }
      throw CliError(output_label + " is being written by another tavrin-blur run" +
                     (holder.empty() ? std::string() : " (process " + holder + ")") +
                     "; wait for it to end or choose another output");
    }
    if (SameFile(descriptor_, path_)) break;
    close(descriptor_);
    descriptor_ = -1;
  }
  signal_slot_ = RegisterRemovalOnSignal(path_);
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(descriptor_, 0) != 0 ||
      pwrite(descriptor_, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    // Only the message of a refused second run would lack the process id.
  }
}

OutputLock::~OutputLock() {
  UnregisterRemovalOnSignal(signal_slot_);
  unlink(path_.c_str());
  close(descriptor_);
}
