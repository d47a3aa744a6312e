/*
 * Reduces a path to a resolved folder plus a name or number pattern, then decides whether two such
 * sets could share a file. The constructor fixes folder and name once; Names matches by text
 * alone, while ExistingNames looks at the disk on each call. Overlap tries names first, which also
 * covers files not yet written, then compares the identities of existing files to catch links.
 */
#include "cli/output/file_set.h"

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <system_error>

#include "cli/output/file_identity.h"

namespace {

namespace fs = std::filesystem;

// The folder with links and dots resolved as far as it exists.
std::string ResolvedFolder(const std::string& folder) {
  std::error_code error;
  const fs::path absolute = fs::absolute(folder.empty() ? "." : folder, error);
  if (error) return folder;
  fs::path resolved = fs::weakly_canonical(absolute, error);
  // Without resolution the dots are still folded by text, but links stay as written.
  if (error) resolved = absolute.lexically_normal();
  std::string text = resolved.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Empty text passes, so two equal prefixes or suffixes count as differing by no digits.
bool AllDigits(const std::string& text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Whether one text starts (or, with `at_end`, ends) with the other, the rest
// being digits only.
bool DiffersByDigits(const std::string& a, const std::string& b, bool at_end) {
  const std::string& shorter = a.size() <= b.size() ? a : b;
  const std::string& longer = a.size() <= b.size() ? b : a;
  // For "f" and "f1" the extra length is 1 and the rest "1" is a digit: true. At the end, ".png"
  // and "0.png" match from offset 1, leaving "0".
  const size_t extra = longer.size() - shorter.size();
  if (at_end) {
    return longer.compare(extra, shorter.size(), shorter) == 0 &&
           AllDigits(longer.substr(0, extra));
  }
  return longer.compare(0, shorter.size(), shorter) == 0 && AllDigits(longer.substr(shorter.size()));
}

std::set<FileIdentity> IdentitiesOf(const FileSet& set) {
  std::set<FileIdentity> identities;
  for (const std::string& name : set.ExistingNames()) {
    struct stat status;
    // stat follows links, so a symlink yields its target's identity; a file gone since the listing
    // is skipped.
    if (stat((set.folder() + "/" + name).c_str(), &status) == 0) {
      identities.insert(IdentityOf(status));
    }
  }
  return identities;
}

}  // namespace

FileSet::FileSet(const std::string& text, bool is_pattern) : text_(text) {
  if (is_pattern) pattern_ = ParseSequencePattern(text);
  if (pattern_) {
    // The number lies in the file name, so the folder is the prefix's.
    const size_t slash = pattern_->prefix.rfind('/');
    if (slash != std::string::npos) {
      folder_ = ResolvedFolder(slash == 0 ? "/" : pattern_->prefix.substr(0, slash));
      // Names and Overlap work on bare file names, so the prefix loses its folder, but only after
      // folder_ has been taken from it.
      pattern_->prefix.erase(0, slash + 1);
    } else {
      folder_ = ResolvedFolder(".");
    }
    name_ = FrameFileName(*pattern_, 0);
    return;
  }
  // A single file: resolve the whole path, so a symlink stands for its target.
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(fs::absolute(text, error), error);
  if (error) resolved = fs::absolute(text).lexically_normal();
  folder_ = ResolvedFolder(resolved.parent_path().string());
  name_ = resolved.filename().string();
}

bool FileSet::Names(const std::string& file_name) const {
  if (!pattern_) return file_name == name_;
  return FrameNumberOf(*pattern_, file_name).has_value();
}

std::vector<std::string> FileSet::ExistingNames() const {
  std::vector<std::string> names;
  if (!pattern_) {
    struct stat status;
    if (stat((folder_ + "/" + name_).c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      names.push_back(name_);
    }
    return names;
  }
  std::error_code error;
  fs::directory_iterator entries(folder_, error);
  // A folder that is missing or cannot be opened counts as holding no files.
  if (error) return names;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    std::error_code status_error;
    if (Names(name) && entry.is_regular_file(status_error) && !status_error) names.push_back(name);
  }
  return names;
}

bool NamePatternsMayMeet(const SequencePattern& a, const SequencePattern& b) {
  // Both ends must agree: "f%d.png" and "f%d.jpg" share a prefix, but their suffixes differ by
  // more than digits, so they cannot meet.
  return DiffersByDigits(a.prefix, b.prefix, false) && DiffersByDigits(a.suffix, b.suffix, true);
}

bool Overlap(const FileSet& a, const FileSet& b) {
  if (a.folder() == b.folder()) {
    if (a.is_sequence() && b.is_sequence()) {
      if (NamePatternsMayMeet(*a.name_pattern(), *b.name_pattern())) return true;
    } else if (a.is_sequence() ? a.Names(b.name()) : b.Names(a.name())) {
      return true;
    }
  }
  // The same file under other names: compare the files that exist.
  const std::set<FileIdentity> of_a = IdentitiesOf(a);
  // With no file of `a` on disk no identity can match, so `b` need not be listed.
  if (of_a.empty()) return false;
  for (const FileIdentity& identity : IdentitiesOf(b)) {
    if (of_a.count(identity) > 0) return true;
  }
  return false;
}
