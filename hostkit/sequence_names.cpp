/*
 * Splits a printf-style pattern into the text before and after its single number, and uses those
 * parts to build and recognise frame names. FrameNumberOf reverses FrameFileName and calls it
 * again to confirm the match, so both directions follow one formatting rule.
 */
#include "hostkit/sequence_names.h"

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
    // Three digits at most keep the width from overflowing; a fourth then fails the 'd' test
    // below. "%04d" gives width 4, while "%0d" and "%4d" are refused.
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

bool HasFolderSeparator(const std::string& text) {
#ifdef _WIN32
  if (text.find('\\') != std::string::npos) return true;
#endif
  return text.find('/') != std::string::npos;
}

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
    // A second conversion is refused, as is a lone '%' at the end of the text.
    if (found || !ReadConversion(text, i, pattern.width, next)) return std::nullopt;
    found = true;
    pattern.prefix = literal;
    literal.clear();
    i = next;
  }
  if (!found) return std::nullopt;
  pattern.suffix = literal;
  // The number must be part of the file name, not of a directory.
  if (HasFolderSeparator(pattern.suffix)) return std::nullopt;
  return pattern;
}

std::string FrameFileName(const SequencePattern& pattern, int64_t number) {
  std::string digits = std::to_string(number < 0 ? 0 : number);
  // The width is only a minimum: with width 4, 7 becomes "0007" and 12345 stays whole.
  if (static_cast<int>(digits.size()) < pattern.width) {
    digits.insert(0, static_cast<size_t>(pattern.width) - digits.size(), '0');
  }
  return pattern.prefix + digits + pattern.suffix;
}

std::optional<int64_t> FrameNumberOf(const SequencePattern& pattern, const std::string& path) {
  const size_t fixed = pattern.prefix.size() + pattern.suffix.size();
  // Leaves at least one character for the number and keeps prefix and suffix from overlapping, so
  // the subtractions below cannot wrap.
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
  // Refuses other spellings of the same number: with width 4, "12" and "00012" both parse as 12,
  // but only "0012" is formatted back.
  if (FrameFileName(pattern, number) != path) return std::nullopt;
  return number;
}
