// "-" as INPUT, OUTPUT or a --motion-from clip names standard input or standard
// output, as FFmpeg's programs take it: a stream read once from its start, or
// written once from the first byte to the last, never a file by that name.
#pragma once

#include <string>

inline constexpr char kStandardStreamName[] = "-";

inline bool IsStandardStream(const std::string& name) { return name == kStandardStreamName; }

// The container written to standard output when --format is not given.
inline constexpr char kDefaultStreamFormat[] = "nut";
