/*
 * Splits a frame pattern into literal text and a digit width, then converts both ways between
 * frame numbers and paths. Parsing happens once; FramePath joins the parts around a padded number,
 * and FrameIndexOf cuts them off again. FrameIndexOf confirms its answer through FramePath, so the
 * two stay exact inverses.
 */
#include "frames/frame_pattern.h"

namespace {

constexpr int kMaxWidth = 18;
constexpr size_t kMaxIndexDigits = 18;  // every index stays below 10^18

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The conversion at text[at] == '%': "%d" or "%0Nd". Sets the width and returns
// the index past it; 0 when it is neither.
size_t ReadConversion(const std::string& text, size_t at, int* width) {
  size_t i = at + 1;
  *width = 0;
  if (i < text.size() && text[i] == '0') {
    // The loop stops once the width passes 18, so a long run of digits cannot overflow: the
    // largest value reached is 189.
    for (++i; i < text.size() && IsDigit(text[i]) && *width <= kMaxWidth; ++i)
      *width = *width * 10 + (text[i] - '0');
    if (*width < 1 || *width > kMaxWidth) return 0;
  }
  return i < text.size() && text[i] == 'd' ? i + 1 : 0;
}

bool HasFolderSeparator(const std::string& text) {
  return text.find('/') != std::string::npos || text.find('\\') != std::string::npos;
}

}  // namespace

std::optional<FramePattern> ParseFramePattern(const std::string& text) {
  FramePattern pattern;
  std::string literal;
  bool numbered = false;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '%') {
      literal += text[i++];
    } else if (i + 1 < text.size() && text[i + 1] == '%') {
      literal += '%';
      i += 2;
    } else {
      // A second conversion gets 0 here and fails like a malformed one.
      const size_t next = numbered ? 0 : ReadConversion(text, i, &pattern.width);
      if (next == 0) return std::nullopt;
      numbered = true;
      // The swap also empties `literal`, which from here on collects the suffix.
      pattern.prefix.swap(literal);
      i = next;
    }
  }
  // The number belongs to the file name, not to a folder.
  if (!numbered || HasFolderSeparator(literal)) return std::nullopt;
  pattern.suffix = literal;
  return pattern;
}

std::string FramePath(const FramePattern& pattern, int64_t index) {
  std::string digits = std::to_string(index);
  if (static_cast<int>(digits.size()) < pattern.width)
    digits.insert(0, static_cast<size_t>(pattern.width) - digits.size(), '0');
  return pattern.prefix + digits + pattern.suffix;
}

std::optional<int64_t> FrameIndexOf(const FramePattern& pattern, const std::string& path) {
  const size_t fixed = pattern.prefix.size() + pattern.suffix.size();
  // The length test must come first: prefix "a1" and suffix "1b" both match "a1b", but overlap in
  // it.
  if (path.size() <= fixed || path.size() - fixed > kMaxIndexDigits ||
      path.compare(0, pattern.prefix.size(), pattern.prefix) != 0 ||
      path.compare(path.size() - pattern.suffix.size(), std::string::npos, pattern.suffix) != 0)
    return std::nullopt;
  int64_t index = 0;
  for (size_t i = pattern.prefix.size(); i < path.size() - pattern.suffix.size(); ++i) {
    if (!IsDigit(path[i])) return std::nullopt;
    index = index * 10 + (path[i] - '0');
  }
  // Rejects other spellings: at width 4, "00012" reads as 12, whose path has "0012".
  if (FramePath(pattern, index) != path) return std::nullopt;
  return index;
}
