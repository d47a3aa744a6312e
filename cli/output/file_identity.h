// Whether two names or open files are one file: the same device and inode.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

// A file's identity: its device and inode, ordered, so that sets of files can be
// compared.
using FileIdentity = std::pair<dev_t, ino_t>;

inline FileIdentity IdentityOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

inline bool SameFileIdentity(const struct stat& a, const struct stat& b) {
  return IdentityOf(a) == IdentityOf(b);
}

// Whether `path` names the file open at `descriptor` itself, not through a link
// (false when either cannot be looked at). Async-signal-safe: only fstat and lstat.
inline bool PathNamesOpenFile(int descriptor, const char* path) {
  struct stat open_file, named_file;
  return fstat(descriptor, &open_file) == 0 && lstat(path, &named_file) == 0 &&
         SameFileIdentity(open_file, named_file);
}

// Whether `name` in the folder open at `folder` names the file open at
// `descriptor` itself, not through a link.
inline bool NameNamesOpenFile(int folder, const char* name, int descriptor) {
  struct stat open_file, named_file;
  return fstat(descriptor, &open_file) == 0 &&
         fstatat(folder, name, &named_file, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameFileIdentity(open_file, named_file);
}
