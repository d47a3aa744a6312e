// Numbered image sequences named by a printf pattern such as "shot/%04d.png":
// recognising the pattern, formatting and parsing frame names, and finding the
// lowest frame number present on disk.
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
// understands too. Empty when `text` is not such a pattern.
std::optional<SequencePattern> ParseSequencePattern(const std::string& text);

// The file name of frame `number` (number >= 0).
std::string FrameFileName(const SequencePattern& pattern, int64_t number);

// The frame number that `path` names under the pattern, when formatting that
// number gives `path` back exactly; empty otherwise.
std::optional<int64_t> FrameNumberOf(const SequencePattern& pattern, const std::string& path);

// The lowest frame number of an existing regular file matching the pattern in
// its directory; empty when there is none or the directory cannot be read.
std::optional<int64_t> LowestFrameNumber(const SequencePattern& pattern);

// How many frames exist one after the other from `first` (at most `limit`).
int64_t CountConsecutiveFrames(const SequencePattern& pattern, int64_t first, int64_t limit);

// A path beside the sequence for a single file made from it: the pattern with its
// number (and the separator before it) removed, the extension replaced by
// `ending`. "out/shot_%04d.png", "-x.png" -> "out/shot-x.png".
std::string SequenceSidecarPath(const SequencePattern& pattern, const std::string& ending);
