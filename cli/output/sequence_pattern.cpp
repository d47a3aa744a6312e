/*
 * Finds the numbered files of a sequence and derives the name of a file beside it. Two of the
 * searches share one pass over the folder, which turns names back into numbers and keeps no order,
 * so they track minimum and maximum as they go. Counting a run works the other way, building each
 * name from its number and asking for that file.
 */
#include "cli/output/sequence_pattern.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

bool IsSeparator(char c) { return c == '_' || c == '-' || c == '.' || c == ' '; }

// An entry whose status cannot be read, for instance one deleted during the listing, counts as not
// regular instead of throwing.
bool IsRegularFile(const std::filesystem::directory_entry& entry) {
  std::error_code status_error;
  return entry.is_regular_file(status_error) && !status_error;
}

// Calls `take(number, entry)` for every entry of the pattern's folder whose name
// the pattern gives; false when the folder cannot be read.
template <typename Take>
bool ForEachNumberedEntry(const SequencePattern& pattern, Take take) {
  namespace fs = std::filesystem;
  // The folder as written, so that folder and file name give the pattern's text.
  const std::string directory_prefix = fs::path(pattern.prefix).remove_filename().string();
  // A bare pattern lists ".", but the names compared below get no "./" in front, since the pattern
  // has none.
  const std::string directory = directory_prefix.empty() ? std::string(".") : directory_prefix;
  std::error_code error;
  fs::directory_iterator entries(directory, error);
  if (error) return false;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = directory_prefix + entry.path().filename().string();
    const std::optional<int64_t> number = FrameNumberOf(pattern, name);
    if (number) take(*number, entry);
  }
  return true;
}

}  // namespace

std::optional<int64_t> LowestFrameNumber(const SequencePattern& pattern) {
  std::optional<int64_t> lowest;
  const bool listed = ForEachNumberedEntry(
      pattern, [&lowest](int64_t number, const std::filesystem::directory_entry& entry) {
        // The number is compared first, so the file's type is looked up only for an entry that
        // could lower the result.
        if ((!lowest || number < *lowest) && IsRegularFile(entry)) lowest = number;
      });
  return listed ? lowest : std::nullopt;
}

std::optional<FrameNumberSpan> FramesAfter(const SequencePattern& pattern, int64_t number) {
  std::optional<FrameNumberSpan> span;
  const bool listed = ForEachNumberedEntry(
      pattern, [&span, number](int64_t found, const std::filesystem::directory_entry& entry) {
        if (found <= number) return;
        // A number strictly inside the span cannot widen it, so its type is not checked. With
        // `number` 10 and files 9, 12, 20 and 15 met in that order, 9 is dropped, the span grows
        // to 12..20, and 15 returns here.
        if (span && found > span->first && found < span->last) return;
        if (!IsRegularFile(entry)) return;
        if (!span) span = FrameNumberSpan{found, found};
        span->first = std::min(span->first, found);
        span->last = std::max(span->last, found);
      });
  return listed ? span : std::nullopt;
}

int64_t CountConsecutiveFrames(const SequencePattern& pattern, int64_t first, int64_t limit) {
  int64_t count = 0;
  struct stat info;
  // Stops at the first gap: with files 10, 11 and 13, counting from 10 gives 2. A limit of zero or
  // less gives 0 without touching the disk.
  while (count < limit && stat(FrameFileName(pattern, first + count).c_str(), &info) == 0 &&
         S_ISREG(info.st_mode)) {
    ++count;
  }
  return count;
}

std::string SequenceSidecarPath(const SequencePattern& pattern, const std::string& ending) {
  std::string stem = pattern.prefix;
  while (!stem.empty() && IsSeparator(stem.back())) stem.pop_back();
  // With no stem left, the ending's own leading separator is dropped too: "out/%04d.png" with
  // "-x.png" gives "out/x.png", not "out/-x.png".
  if (stem.empty() || stem.back() == '/') {
    const size_t skip = (!ending.empty() && IsSeparator(ending.front())) ? 1 : 0;
    return stem + ending.substr(skip);
  }
  return stem + ending;
}
