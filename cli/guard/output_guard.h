// What stands between the command line and the first byte written: every output
// (the video or sequence, --flow-out, --flow-preview, the demo's still) is checked
// to name none of the inputs' files and none of another output's, named by a
// type that can be written, then its folder is made where a sequence needs one,
// it is locked against a second run (a sequence only for the frames this run
// writes, so that runs of other frames go side by side), and temporaries that
// killed runs of this machine left beside it are removed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/base/cli_options.h"
#include "cli/output/file_set.h"
#include "cli/output/output_lock.h"

class OutputGuard {
 public:
  // Throws CliError: status 2 for outputs that would overwrite a file of the run
  // or cannot be written by type, 1 when a folder cannot be made or another run
  // holds an output.
  explicit OutputGuard(const CliOptions& options);
  // Lets the locks go; after a run that did not succeed, also removes the folders
  // it made that stayed empty.
  ~OutputGuard();

  OutputGuard(const OutputGuard&) = delete;
  OutputGuard& operator=(const OutputGuard&) = delete;

  // The run succeeded: the folders stay.
  void KeepFolders() { keep_folders_ = true; }

 private:
  friend void CheckOutputsUsable(const CliOptions& options);
  friend std::vector<std::string> ExistingOutputFiles(const CliOptions& options);

  struct NamedSet {
    std::string label;  // "OUTPUT out.mp4", "--flow-out flow/%04d.flo", ...
    FileSet files;
  };

  static void Collect(const CliOptions& options, std::vector<NamedSet>& inputs,
                      std::vector<NamedSet>& outputs);
  static void CheckUsable(const CliOptions& options, const std::vector<NamedSet>& inputs,
                          const std::vector<NamedSet>& outputs);
  static void CheckDistinct(const std::vector<NamedSet>& inputs,
                            const std::vector<NamedSet>& outputs);
  void MakeFolder(const std::string& folder, const std::string& label);
  // Temporaries of the set's files (for a sequence, of frames that `lock` covers)
  // and lock files beside them that ended runs left.
  void RemoveStaleTemporaries(const FileSet& files, const OutputLock& lock);
  bool IsOwnLock(const std::string& path) const;

  std::vector<std::string> made_folders_;  // outermost first
  std::vector<std::unique_ptr<OutputLock>> locks_;
  bool keep_folders_ = false;
};

// The checks of OutputGuard that need nothing made: every output named by a type
// that can be written and none overwriting a file of the run. Throws CliError
// (status 2).
void CheckOutputsUsable(const CliOptions& options);

// The files of the run's outputs that exist now (for a sequence, only the frames
// the run writes), each as messages name it; standard output is none.
std::vector<std::string> ExistingOutputFiles(const CliOptions& options);

// The lock file beside an output: a hidden name in the output's folder.
std::string LockPathFor(const FileSet& files);

// The numbers of the sequence frames the run writes: the input's first frame
// number (the lowest present for a sequence input, 0 otherwise) plus --start,
// for --count frames or to the end.
FrameSpan FramesWritten(const CliOptions& options);
