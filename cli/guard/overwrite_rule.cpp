/*
 * Decides, before a run makes anything, whether outputs that exist may be replaced. The list comes
 * from ExistingOutputFiles: when it is empty, or the rule is to overwrite, the call returns at
 * once. Otherwise the refusing rule throws, a user at a terminal is asked, and a run without a
 * terminal only leaves a note. A normal return is the permission to go on.
 */
#include "cli/guard/overwrite_rule.h"

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/base/cli_error.h"
#include "cli/guard/output_guard.h"

namespace {

// What names the existing files in one line: the first, and how many more.
std::string ExistingText(const std::vector<std::string>& existing) {
  // The list must hold at least one name, since front() is read. Three files read as 'a.png' (and
  // 2 more).
  std::string text = "'" + existing.front() + "'";
  if (existing.size() > 1) text += " (and " + std::to_string(existing.size() - 1) + " more)";
  return text;
}

// Only the first character after blanks counts, so "  Yes" agrees, while an empty line or the end
// of input declines.
bool AnswersYes(std::istream& answers) {
  std::string line;
  if (!std::getline(answers, line)) return false;
  const size_t first = line.find_first_not_of(" \t");
  return first != std::string::npos && (line[first] == 'y' || line[first] == 'Y');
}

}  // namespace

void ApplyOverwriteRule(const CliOptions& options, const OverwritePrompt& prompt) {
  if (options.overwrite == OverwriteRule::kAlways) return;
  const std::vector<std::string> existing = ExistingOutputFiles(options);
  if (existing.empty()) return;
  const std::string files = ExistingText(existing);
  const bool plural = existing.size() > 1;
  if (options.overwrite == OverwriteRule::kNever) {
    throw CliError("File " + files + (plural ? " already exist" : " already exists") +
                   "; not overwriting (-n)");
  }
  if (prompt.terminal) {
    *prompt.errors << "File " << files << (plural ? " already exist" : " already exists")
                   << ". Overwrite? [y/N] " << std::flush;
    if (!AnswersYes(*prompt.answers)) throw CliError("not overwriting " + files + " - exiting");
    return;
  }
  // No one to ask: the run goes on as it always did, and says what it replaces.
  *prompt.errors << "tavrin-blur: overwriting " << files
                 << " (-y overwrites without this line, -n refuses)\n";
}

OverwritePrompt StandardOverwritePrompt() {
  return OverwritePrompt{isatty(STDIN_FILENO) == 1, &std::cin, &std::cerr};
}
