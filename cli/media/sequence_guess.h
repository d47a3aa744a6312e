// Hints for an INPUT that is a folder of numbered images, or one image of such a
// sequence: the pattern (such as "shot/frame_%04d.png") that reads them all.
#pragma once

#include <optional>
#include <string>

// The pattern of the numbered images that `image_path` is one of, when there are
// more of them beside it: its last run of digits becomes the number.
// "shot/frame_0007.png" -> "shot/frame_%04d.png". Empty otherwise.
std::optional<std::string> SequencePatternBeside(const std::string& image_path);

// The pattern that most numbered files in `folder` share, written with the folder
// as given ("shot/" or "shot" -> "shot/frame_%04d.png"). Empty when no file in it
// has a number.
std::optional<std::string> SequencePatternInFolder(const std::string& folder);
