/*
 * Sets, clears and queries byte-range locks through fcntl, with offsets counted from the file's
 * start.
 */
#include "cli/output/record_lock.h"

#include <cerrno>
#include <cstring>

namespace {

struct flock RangeLock(short type, off_t start, off_t length) {
  struct flock lock;
  // The F_OFD commands fail with EINVAL unless l_pid is 0.
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return lock;
}

}  // namespace

bool SetRecordLock(int descriptor, short type, off_t start, off_t length, bool wait) {
  struct flock lock = RangeLock(type, start, length);
  for (;;) {
    if (fcntl(descriptor, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
    if (!(wait && errno == EINTR)) return false;
  }
}

bool FindRecordConflict(int descriptor, short type, off_t start, off_t length,
                        struct flock& conflict) {
  conflict = RangeLock(type, start, length);
  // The kernel sets l_type to F_UNLCK when nothing conflicts; a failed query also returns false.
  return fcntl(descriptor, F_OFD_GETLK, &conflict) == 0 && conflict.l_type != F_UNLCK;
}
