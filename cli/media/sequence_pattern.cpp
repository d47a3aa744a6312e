#include "cli/media/sequence_pattern.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace {

constexpr int kMaxPatternWidth = 18;
constexpr int kMaxFrameDigits = 18;  // keeps every frame number below 10^18

// Reads the conversion that starts at text[at] == '%'. Sets `width` and the index
// just past it; false when it is not "%d" or "%0Nd".
bool ReadConversion(const std::string& text, size_t at, int& width, size_t& next) {
  size_t i = at + 1;
  width = 0;
  if (i < text.size() && text[i] == '0') {
    ++i;
    size_t digits_start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digits_start < 3) {
      width = width * 10 + (text[i] - '0');
      ++i;
    }
    if (i == digits_start || width < 1 || width > kMaxPatternWidth) return false;
  }
  if (i >= text.size() || text[i] != 'd') return false;
  next = i + 1;
  return true;
}

bool IsSeparator(char c) { return c == '_' || c == '-' || c == '.' || c == ' '; }

}  // namespace

std::optional<SequencePattern> ParseSequencePattern(const std::string& text) {
  SequencePattern pattern;
  bool found = false;
  std::string literal;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '%') {
      literal += text[i++];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      literal += '%';
      i += 2;
      continue;
    }
    size_t next = 0;
    if (found || !ReadConversion(text, i, pattern.width, next)) return std::nullopt;
    found = true;
    pattern.prefix = literal;
    literal.clear();
    i = next;
  }
  if (!found) return std::nullopt;
  pattern.suffix = literal;
  // The number must be part of the file name, not of a directory.
  if (pattern.suffix.find('/') != std::string::npos) return std::nullopt;
  return pattern;
}

std::string FrameFileName(const SequencePattern& pattern, int64_t number) {
  std::string digits = std::to_string(number < 0 ? 0 : number);
  if (static_cast<int>(digits.size()) < pattern.width) {
    digits.insert(0, static_cast<size_t>(pattern.width) - digits.size(), '0');
  }
  return pattern.prefix + digits + pattern.suffix;
}

std::optional<int64_t> FrameNumberOf(const SequencePattern& pattern, const std::string& path) {
  const size_t fixed = pattern.prefix.size() + pattern.suffix.size();
  if (path.size() <= fixed) return std::nullopt;
  if (path.compare(0, pattern.prefix.size(), pattern.prefix) != 0) return std::nullopt;
  if (path.compare(path.size() - pattern.suffix.size(), pattern.suffix.size(), pattern.suffix) !=
      0) {
    return std::nullopt;
  }
  const std::string digits = path.substr(pattern.prefix.size(), path.size() - fixed);
  if (digits.size() > static_cast<size_t>(kMaxFrameDigits)) return std::nullopt;
  int64_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (FrameFileName(pattern, number) != path) return std::nullopt;
  return number;
}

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
    const std::string name = directory_prefix + entry.path().filename().string();
    const std::optional<int64_t> number = FrameNumberOf(pattern, name);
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
  if (stem.empty() || stem.back() == '/') {
    const size_t skip = (!ending.empty() && IsSeparator(ending.front())) ? 1 : 0;
    return stem + ending.substr(skip);
  }
  return stem + ending;
}
