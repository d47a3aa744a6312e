// A lock beside an output, so that two runs never write the same files at once.
// The lock is the kernel's (open-file-description record locks on a hidden file
// beside the output): it goes with the process however that ends, a crash or
// SIGKILL included, and it works across machines on storage that supports locks.
//
// Byte n of the lock file stands for frame n of an image sequence: a run locks the
// bytes of the frames it writes, so runs writing other frames of the same sequence
// (a render farm's ranges) go side by side. A single file (a video, a still) is
// locked whole. The top byte is a gate that a run holds alone for an instant
// while it locks (and names itself in the file) or removes the file, so that a
// run starting never meets the lock of one that is only removing the file, nor
// one whose holder line is not written yet.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "cli/output/folder_files.h"

// The ending of lock file names.
constexpr char kLockFileEnding[] = ".tavrin-lock";

// Frames `first` up to `end` (one past the last; empty: all from `first` on).
struct FrameSpan {
  int64_t first = 0;
  std::optional<int64_t> end;

  bool Contains(int64_t frame) const { return frame >= first && (!end || frame < *end); }
};

// Removes a lock file that no run holds any part of (one left by a killed run);
// a held one stays.
void RemoveUnheldLock(const std::string& lock_path);

class OutputLock {
 public:
  // Locks `lock_path` for `output_label` (how the messages name the output): the
  // frames of `frames`, or the whole output when empty. The file is opened in its
  // folder, never through a link. Throws CliError (status 1) when another run
  // holds any of it, or the file cannot be made, or the name holds anything but a
  // regular file (a symbolic link, say).
  OutputLock(const std::string& lock_path, const std::string& output_label,
             const std::optional<FrameSpan>& frames);
  // Lets the lock go, and removes the lock file when no other run holds a part.
  ~OutputLock();

  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;

  // Whether frame `number` is locked by this run (any number for a whole output).
  bool Covers(int64_t number) const { return !frames_ || frames_->Contains(number); }
  // Whether `status` is of this lock's file.
  bool IsFile(const struct stat& status) const;

 private:
  void WriteHolderLine();

  std::string path_;
  std::string name_;     // in the folder
  FolderHandle folder_;  // the folder of path_
  std::optional<FrameSpan> frames_;
  int descriptor_ = -1;
  int signal_slot_ = -1;
};
