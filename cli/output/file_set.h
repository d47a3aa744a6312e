// The files a path of the command line stands for, judged on the real files: one
// file, or every file of a numbered sequence, in a folder with every link and
// "." or ".." resolved. Two sets overlap when some file could belong to both: the
// same name in the same folder, or the same file reached under two names (a hard
// link, a symlink).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/output/sequence_pattern.h"

class FileSet {
 public:
  // `text` as the user wrote it; a sequence when `is_pattern` (text then parses
  // as a sequence pattern).
  FileSet(const std::string& text, bool is_pattern);

  const std::string& text() const { return text_; }
  const std::string& folder() const { return folder_; }      // resolved, no trailing '/'
  bool is_sequence() const { return pattern_.has_value(); }
  // The file name (single file) or the name pattern (sequence), without folder.
  const std::string& name() const { return name_; }
  const std::optional<SequencePattern>& name_pattern() const { return pattern_; }

  // Whether `file_name` (in folder()) belongs to the set.
  bool Names(const std::string& file_name) const;
  // The names of the set's files that exist now (regular files).
  std::vector<std::string> ExistingNames() const;

 private:
  std::string text_;
  std::string folder_;
  std::string name_;
  std::optional<SequencePattern> pattern_;  // prefix and suffix without the folder
};

// Whether a file could belong to both sets.
bool Overlap(const FileSet& a, const FileSet& b);

// Whether two name patterns (no folders) could give one name: "f%d.png" and
// "f1%d.png" both name "f12.png". Widths are not looked at, so this errs towards
// an overlap.
bool NamePatternsMayMeet(const SequencePattern& a, const SequencePattern& b);
