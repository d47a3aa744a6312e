// A name (a file, a pattern, a module) as the programs' messages show it. A
// name of printable characters is shown as it is. Any other is shown in double
// quotes with its control characters escaped (\n, \t, \x1b, ...), so that no name
// can move the cursor, recolour the terminal or forge a message line of its own,
// and the user still sees which bytes it holds.
#pragma once

#include <string>

std::string ShownName(const std::string& name);

// `text` with its control characters escaped as ShownName escapes them, without
// quotes: for a message made elsewhere (an option parser's) that may hold a
// name the user typed.
std::string WithControlsEscaped(const std::string& text);
