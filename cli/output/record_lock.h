// Open-file-description record locks (fcntl F_OFD_*) on byte ranges of a file:
// they belong to the open file, not the process, and go with it however the
// process ends. A range is `start` to `start + length`; length 0: to the end of
// every file.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

// Sets (or, with F_UNLCK, clears) the lock of `type` on the range. Waits for other
// holders when `wait`; otherwise false with errno EAGAIN or EACCES while another
// holds it.
bool SetRecordLock(int descriptor, short type, off_t start, off_t length, bool wait);

// Whether another open file holds a lock on the range that a lock of `type`
// would meet; that lock, when there is one, in `conflict`.
bool FindRecordConflict(int descriptor, short type, off_t start, off_t length,
                        struct flock& conflict);
