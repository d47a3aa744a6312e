/*
 * Splits paths into folder and name, keeps the folder open as a descriptor, and opens files by
 * name relative to it. The open refuses to follow a link in the last part, then judges the file
 * actually opened, so a name swapped meanwhile cannot change the verdict. On failure, the throwing
 * variant looks at the name again only to word its message.
 */
#include "cli/output/folder_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/base/cli_error.h"

namespace {

// Why an entry of this status must not be opened, "" when it may.
std::string ReasonFor(const struct stat& status) {
  if (S_ISLNK(status.st_mode)) return "is a symbolic link";
  if (S_ISDIR(status.st_mode)) return "is a folder";
  if (S_ISFIFO(status.st_mode)) return "is a named pipe";
  // Catches what the tests above have not named, such as a socket or a device.
  if (!S_ISREG(status.st_mode)) return "is not a regular file";
  if (status.st_nlink > 1) return "has other names (hard links)";
  return std::string();
}

}  // namespace

FolderAndName SplitFolderAndName(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  // "/a.png" gives "/" and "a.png", where a plain cut would leave an empty folder; "out/" gives
  // "out" and an empty name.
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

int OpenFolder(const std::string& folder) {
  return open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

FolderHandle::FolderHandle(const std::string& folder, const std::string& label)
    : descriptor_(OpenFolder(folder)) {
  if (descriptor_ < 0) throw CliError("cannot write " + label + ": " + std::strerror(errno));
}

FolderHandle::~FolderHandle() {
  if (descriptor_ >= 0) close(descriptor_);
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept : descriptor_(other.descriptor_) {
  // Leaves the source without a descriptor, so that its destructor does not close the one taken
  // over.
  other.descriptor_ = -1;
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = other.descriptor_;
    other.descriptor_ = -1;
  }
  return *this;
}

std::string UnsafeEntryReason(int folder, const std::string& name) {
  struct stat status;
  // A failed lookup gives the same "" as an acceptable entry, so callers cannot take "" as proof
  // that the file exists.
  if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::string();
  return ReasonFor(status);
}

int OpenRegularFileAt(int folder, const std::string& name, int flags) {
  // Non-blocking only for the open itself: a named pipe with no reader would hold
  // a write-only open; the regular file is then used as usual.
  const int descriptor = openat(folder, name.c_str(),
                                flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (descriptor < 0) return -1;
  struct stat status;
  if (fstat(descriptor, &status) != 0 || !ReasonFor(status).empty() ||
      fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(descriptor);
    // Set after close, which may itself change errno.
    errno = EINVAL;
    return -1;
  }
  return descriptor;
}

int OpenRegularFileOrThrow(int folder, const std::string& name, int flags,
                           const std::string& label, const std::string& shown) {
  const int descriptor = OpenRegularFileAt(folder, name, flags);
  if (descriptor >= 0) return descriptor;
  // Saved first, because the lookup below makes a system call that may overwrite errno.
  const int error = errno;
  const std::string reason = UnsafeEntryReason(folder, name);
  if (!reason.empty()) {
    throw CliError("cannot write " + label + ": " + shown + " " + reason +
                   "; remove it or choose another output");
  }
  throw CliError("cannot write " + label + ": " + std::strerror(error));
}
