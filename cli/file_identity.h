// Whether two names or open files are one file: the same device and inode.
#pragma once

#include <sys/stat.h>

inline bool SameFileIdentity(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `path` names the file open at `descriptor` (false when either cannot be
// looked at). Async-signal-safe: only fstat and stat.
inline bool PathNamesOpenFile(int descriptor, const char* path) {
  struct stat open_file, named_file;
  return fstat(descriptor, &open_file) == 0 && stat(path, &named_file) == 0 &&
         SameFileIdentity(open_file, named_file);
}
