/*
 * Compares a mistyped option with each known name by edit distance and keeps the closest one
 * within a limit that grows with length.
 */
#include "cli/option_suggestion.h"

#include <algorithm>

namespace {

constexpr size_t kMostEdits = 3;

// Levenshtein distance: insertions, deletions and replacements of one letter.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // One row serves the whole table: diagonal saves the previous row's value before row[j]
    // overwrites it.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const size_t replaced = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, replaced});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::optional<std::string> NearestOptionName(const std::string& typed,
                                             const std::vector<std::string>& known) {
  std::optional<std::string> nearest;
  size_t nearest_distance = 0;
  for (const std::string& name : known) {
    const size_t distance = EditDistance(typed, name);
    // Dashes count and the division rounds down: "--amout" against "--amount" allows 8 / 3 = 2
    // edits and needs 1; two-character names allow none.
    const size_t allowed = std::min(kMostEdits, std::max(typed.size(), name.size()) / 3);
    if (distance == 0 || distance > allowed) continue;
    // On a tie the earlier name in known stays.
    if (!nearest || distance < nearest_distance) {
      nearest = name;
      nearest_distance = distance;
    }
  }
  return nearest;
}

std::string OptionNameOf(const std::string& argument) {
  if (argument.size() < 2 || argument[0] != '-') return std::string();
  // Without '=', find gives npos and substr keeps the whole argument.
  return argument.substr(0, argument.find('='));
}
