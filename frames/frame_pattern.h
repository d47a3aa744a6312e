// The numbered PNG files of tavrin-frames: a printf pattern with one "%d" or
// "%0Nd" (N from 1 to 18) in the file name, any other '%' doubled; frame n is
// the file that the pattern gives for n, from 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct FramePattern {
  std::string prefix;  // text before the number, "%%" turned into "%"
  std::string suffix;  // text after it
  int width = 0;       // digits at least, zero-padded
};

// Empty when `text` is not such a pattern.
std::optional<FramePattern> ParseFramePattern(const std::string& text);

// The path of frame `index` (index >= 0).
std::string FramePath(const FramePattern& pattern, int64_t index);

// The index whose FramePath is `path`; empty when there is none.
std::optional<int64_t> FrameIndexOf(const FramePattern& pattern, const std::string& path);
