#include "cli/output/output_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "cli/base/cli_error.h"
#include "cli/output/atomic_output.h"
#include "cli/output/file_identity.h"
#include "cli/output/folder_files.h"
#include "cli/output/record_lock.h"
#include "hostkit/shown_name.h"

namespace {

// The gate byte; the frames' bytes lie below it.
constexpr off_t kGate = std::numeric_limits<off_t>::max();

bool HeldByAnother(int error) { return error == EAGAIN || error == EACCES; }

// The bytes of the frames in `frames`, or of every frame for a whole output.
void BytesOf(const std::optional<FrameSpan>& frames, off_t& start, off_t& length) {
  start = frames ? static_cast<off_t>(std::min<int64_t>(frames->first, kGate - 1)) : 0;
  const off_t end = frames && frames->end && *frames->end < kGate
                        ? std::max<off_t>(static_cast<off_t>(*frames->end), start + 1)
                        : kGate;
  length = end - start;
}

// What the holder of a whole output wrote into the lock file ("pid host"), or ""
// when unreadable.
std::string HolderOf(int descriptor) {
  char text[128] = {};
  const ssize_t got = pread(descriptor, text, sizeof text - 1, 0);
  if (got <= 0) return std::string();
  std::string holder(text, static_cast<size_t>(got));
  while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
  return holder;
}

// " (process 123)", " (process 123 on render-04)" or "" for the holder of a whole
// output.
std::string HolderNote(const std::string& holder) {
  if (holder.empty()) return std::string();
  const size_t space = holder.find(' ');
  const std::string pid = holder.substr(0, space);
  const std::string host = space == std::string::npos ? std::string() : holder.substr(space + 1);
  // The line is read from a file that any run may have written: shown, not echoed.
  return " (process " + ShownName(pid) +
         (host.empty() || host == ThisHostName() ? "" : " on " + ShownName(host)) + ")";
}

// " (frames 10 to 19)" or " (frames from 10 on)" for a lock on frames.
std::string FramesNote(const struct flock& lock) {
  const std::string first = std::to_string(lock.l_start);
  if (lock.l_len == 0 || lock.l_len >= kGate - lock.l_start) return " (frames from " + first + " on)";
  if (lock.l_len == 1) return " (frame " + first + ")";
  return " (frames " + first + " to " + std::to_string(lock.l_start + lock.l_len - 1) + ")";
}

// Removes the lock file open at `descriptor`, `name` in the folder open at
// `folder`, when no other run holds any part of it: the whole file, gate
// included, is locked first, so no run can be taking a lock on it meanwhile (a
// run that opened it just before locks it afterwards, finds the name gone and
// takes the lock on a new file).
void UnlinkUnlessHeld(int descriptor, int folder, const std::string& name) {
  if (SetRecordLock(descriptor, F_WRLCK, kGate, 1, true) && SetRecordLock(descriptor, F_WRLCK, 0, 0, false) &&
      NameNamesOpenFile(folder, name.c_str(), descriptor)) {
    unlinkat(folder, name.c_str(), 0);
  }
}

}  // namespace

void RemoveUnheldLock(const std::string& lock_path) {
  const FolderAndName place = SplitFolderAndName(lock_path);
  const int folder = OpenFolder(place.folder);
  if (folder < 0) return;
  // Anything but a lock file of ours (a link, a pipe) is left alone.
  const int descriptor = OpenRegularFileAt(folder, place.name, O_RDWR);
  if (descriptor >= 0) {
    UnlinkUnlessHeld(descriptor, folder, place.name);
    close(descriptor);
  }
  close(folder);
}

OutputLock::OutputLock(const std::string& lock_path, const std::string& output_label,
                       const std::optional<FrameSpan>& frames)
    : path_(lock_path), name_(SplitFolderAndName(lock_path).name),
      folder_(SplitFolderAndName(lock_path).folder, output_label), frames_(frames) {
  off_t start = 0, length = 0;
  BytesOf(frames, start, length);
  // The gate is taken alone: under it no run is removing the file or taking its
  // lock, so a lock refused there is held by a run that writes those frames and
  // has written its holder line. A file removed just before is no longer the one
  // under the name: the lock is taken again on the new one.
  for (;;) {
    descriptor_ = OpenRegularFileOrThrow(folder_.descriptor(), name_, O_RDWR | O_CREAT,
                                         output_label, ShownName(path_));
    bool locked = SetRecordLock(descriptor_, F_WRLCK, kGate, 1, true);
    int error = errno;
    if (locked) {
      locked = SetRecordLock(descriptor_, F_WRLCK, start, length, false);
      error = errno;
    }
    if (locked && NameNamesOpenFile(folder_.descriptor(), name_.c_str(), descriptor_)) {
      WriteHolderLine();
      SetRecordLock(descriptor_, F_UNLCK, kGate, 1, false);
      break;
    }
    struct flock conflict;
    const bool held = !locked && HeldByAnother(error) &&
                      FindRecordConflict(descriptor_, F_WRLCK, start, length, conflict);
    const std::string note =
        !held ? std::string() : frames ? FramesNote(conflict) : HolderNote(HolderOf(descriptor_));
    close(descriptor_);
    descriptor_ = -1;
    if (!locked && !HeldByAnother(error)) {
      throw CliError("cannot lock " + output_label + ": " + std::strerror(error));
    }
    if (held) {
      throw CliError(output_label + " is being written by another tavrin-blur run" + note +
                     "; wait for it to end or choose another output");
    }
    // Refused by a run that has ended since, or the file was replaced: again.
  }
  signal_slot_ = RegisterRemovalOnSignal(path_, descriptor_);
}

// "pid host" for the messages of refused runs, written while the gate is held so
// that no run sees the lock taken before its holder is named. Several runs may
// hold parts of a sequence: there is no one holder to name.
void OutputLock::WriteHolderLine() {
  if (frames_) return;
  const std::string holder = std::to_string(getpid()) + " " + ThisHostName() + "\n";
  if (ftruncate(descriptor_, 0) != 0 ||
      pwrite(descriptor_, holder.data(), holder.size(), 0) != static_cast<ssize_t>(holder.size())) {
    // Only the message of a refused second run would lack the process id.
  }
}

OutputLock::~OutputLock() {
  UnregisterRemovalOnSignal(signal_slot_);
  UnlinkUnlessHeld(descriptor_, folder_.descriptor(), name_);
  close(descriptor_);
}

bool OutputLock::IsFile(const struct stat& status) const {
  struct stat own;
  return fstat(descriptor_, &own) == 0 && SameFileIdentity(own, status);
}
