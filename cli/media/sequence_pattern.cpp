/*
 * Matches a sequence pattern against the files on disk. LowestFrameNumber scans the directory
 * once, and CountConsecutiveFrames then probes names upward from a given number without listing
 * anything. SequenceSidecarPath works on the text alone.
 */
#include "cli/media/sequence_pattern.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace {

bool IsSeparator(char c) { return c == '_' || c == '-' || c == '.' || c == ' '; }

}  // namespace

std::optional<int64_t> LowestFrameNumber(const SequencePattern& pattern) {
  namespace fs = std::filesystem;
  // The folder as written, so that folder and file name give the pattern's text.
  const std::string directory_prefix = fs::path(pattern.prefix).remove_filename().string();
  const std::string directory = directory_prefix.empty() ? std::string(".") : directory_prefix;
  std::error_code error;
  fs::directory_iterator entries(directory, error);
  if (error) return std::nullopt;
  std::optional<int64_t> lowest;
  for (const fs::directory_entry& entry : entries) {
    // Rebuilt with the prefix exactly as written, because FrameNumberOf gets the whole path to
    // compare, not just the file name.
    const std::string name = directory_prefix + entry.path().filename().string();
    const std::optional<int64_t> number = FrameNumberOf(pattern, name);
    // Numbers that cannot lower the result are dropped first, which saves asking for their file
    // type.
    if (!number || (lowest && *number >= *lowest)) continue;
    std::error_code status_error;
    if (!entry.is_regular_file(status_error) || status_error) continue;
    lowest = number;
  }
  return lowest;
}

int64_t CountConsecutiveFrames(const SequencePattern& pattern, int64_t first, int64_t limit) {
  int64_t count = 0;
  struct stat info;
  while (count < limit && stat(FrameFileName(pattern, first + count).c_str(), &info) == 0 &&
         S_ISREG(info.st_mode)) {
    ++count;
  }
  return count;
}

std::string SequenceSidecarPath(const SequencePattern& pattern, const std::string& ending) {
  std::string stem = pattern.prefix;
  while (!stem.empty() && IsSeparator(stem.back())) stem.pop_back();
  // No name is left before the number, so the ending's separator would lead the file name: prefix
  // "shot/" with "-x.png" gives "shot/x.png".
  if (stem.empty() || stem.back() == '/') {
    const size_t skip = (!ending.empty() && IsSeparator(ending.front())) ? 1 : 0;
    return stem + ending.substr(skip);
  }
  return stem + ending;
}
