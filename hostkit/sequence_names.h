// The names of numbered image sequences, given by a printf pattern such as
// "shot/%04d.png": recognising the pattern, and formatting and parsing the name
// of each frame. Every program that reads or writes such files names them so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct SequencePattern {
  std::string prefix;  // literal text before the number ("%%" already turned into "%")
  std::string suffix;  // literal text after the number
  int width = 0;       // minimum digits, zero-padded (0: no padding)
};

// The pattern in `text`: exactly one "%d" or "%0Nd" (N up to 18) in the file-name
// part, any other '%' doubled. These are the patterns FFmpeg's image2 reader
// understands too. The file-name part follows the last '/' (on Windows also the
// last '\'). Empty when `text` is not such a pattern.
std::optional<SequencePattern> ParseSequencePattern(const std::string& text);

// The file name of frame `number` (number >= 0).
std::string FrameFileName(const SequencePattern& pattern, int64_t number);

// The frame number that `path` names under the pattern, when formatting that
// number gives `path` back exactly; empty otherwise.
std::optional<int64_t> FrameNumberOf(const SequencePattern& pattern, const std::string& path);
