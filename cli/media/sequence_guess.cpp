/*
 * Derives a printf-style sequence pattern from file names, either from one image or from a
 * folder's contents. Both ways split a name at its last run of digits, replace that run with a
 * conversion and escape the text around it. SequencePatternBeside then checks the files on disk
 * for a second frame, while SequencePatternInFolder groups names by the text around the number and
 * takes the largest group.
 */
#include "cli/media/sequence_guess.h"

#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "cli/output/sequence_pattern.h"

namespace {

namespace fs = std::filesystem;

// A file name split around its last run of digits.
struct NumberedName {
  std::string before;
  std::string digits;
  std::string after;
};

// "shot12_v003.png" splits into "shot12_v", "003" and ".png"; earlier digits stay literal text.
std::optional<NumberedName> SplitAtNumber(const std::string& name) {
  const size_t last = name.find_last_of("0123456789");
  if (last == std::string::npos) return std::nullopt;
  const size_t first = name.find_last_not_of("0123456789", last);
  // No non-digit before the run means that the name starts with it, as in "0012.png", so `before`
  // is empty.
  const size_t begin = first == std::string::npos ? 0 : first + 1;
  return NumberedName{name.substr(0, begin), name.substr(begin, last + 1 - begin),
                      name.substr(last + 1)};
}

// The '%' of literal text doubled, as a pattern writes it.
std::string Literal(const std::string& text) {
  std::string escaped;
  for (char c : text) escaped += c == '%' ? std::string("%%") : std::string(1, c);
  return escaped;
}

// "%04d" when every number of the sequence has `width` digits, else "%d".
std::string Conversion(size_t width, bool same_width) {
  return same_width && width > 1 ? "%0" + std::to_string(width) + "d" : "%d";
}

std::string FolderPrefix(const std::string& folder) {
  if (folder.empty() || folder == ".") return std::string();
  return folder.back() == '/' ? folder : folder + "/";
}

bool HasSeveralFrames(const std::string& pattern_text) {
  const std::optional<SequencePattern> pattern = ParseSequencePattern(pattern_text);
  if (!pattern) return false;
  const std::optional<int64_t> lowest = LowestFrameNumber(*pattern);
  // A lone numbered image gives no pattern, since two frames must be counted from the lowest
  // number.
  return lowest && CountConsecutiveFrames(*pattern, *lowest, 2) == 2;
}

}  // namespace

std::optional<std::string> SequencePatternBeside(const std::string& image_path) {
  const fs::path path(image_path);
  const std::optional<NumberedName> name = SplitAtNumber(path.filename().string());
  if (!name) return std::nullopt;
  const std::string folder = path.has_parent_path() ? FolderPrefix(path.parent_path().string()) : "";
  // A single name shows padding only by a leading zero: "a_0012.png" gives "a_%04d.png", but
  // "a_1200.png" gives "a_%d.png".
  const std::string pattern = Literal(folder + name->before) +
                              Conversion(name->digits.size(), name->digits[0] == '0') +
                              Literal(name->after);
  if (!HasSeveralFrames(pattern)) return std::nullopt;
  return pattern;
}

std::optional<std::string> SequencePatternInFolder(const std::string& folder) {
  struct Family {
    int files = 0;
    size_t width = 0;
    bool same_width = true;
  };
  std::map<std::pair<std::string, std::string>, Family> families;
  std::error_code error;
  // With the error code, a folder that cannot be opened yields no entries instead of throwing, and
  // the result is then empty.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string file_name = entry.path().filename().string();
    std::error_code status_error;
    if (file_name[0] == '.' || !entry.is_regular_file(status_error)) continue;
    const std::optional<NumberedName> name = SplitAtNumber(file_name);
    if (!name) continue;
    Family& family = families[{name->before, name->after}];
    // The first file only sets the width. "a9.png" and "a10.png" differ, so the family gets "%d";
    // "a09.png" and "a10.png" give "%02d".
    if (family.files > 0 && family.width != name->digits.size()) family.same_width = false;
    family.width = name->digits.size();
    ++family.files;
  }
  const std::pair<const std::pair<std::string, std::string>, Family>* largest = nullptr;
  for (const auto& family : families) {
    // Only a strictly larger family replaces the current one, so a tie goes to the first in the
    // map's sorted order, whatever order the folder was listed in.
    if (largest == nullptr || family.second.files > largest->second.files) largest = &family;
  }
  if (largest == nullptr) return std::nullopt;
  return Literal(FolderPrefix(folder) + largest->first.first) +
         Conversion(largest->second.width, largest->second.same_width) +
         Literal(largest->first.second);
}
