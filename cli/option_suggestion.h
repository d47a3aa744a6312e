// The nearest option name to a mistyped one, for "--amout: unknown option; did
// you mean --amount?".
#pragma once

#include <optional>
#include <string>
#include <vector>

// The name in `known` (each with its dashes) closest to `typed` (the argument as
// given, its "=value" part dropped) by edit distance, when it is close enough to
// be the one meant: at most a third of the longer name's letters differ, and at
// most three.
std::optional<std::string> NearestOptionName(const std::string& typed,
                                             const std::vector<std::string>& known);

// The argument as an option name: "--amout=2" gives "--amout"; empty when the
// argument is no option (it does not start with '-', or is "-" alone).
std::string OptionNameOf(const std::string& argument);
