// What is checked of an effect module's file before the loader maps it: a file
// that is not a whole shared object for this machine (cut short, of the other
// word size or byte order, for another processor, an executable, not ELF at all)
// would otherwise stop the program inside the loader (a bus error for a file cut
// short) or give a message that does not say what is wrong. Every platform but
// Windows, whose loader does its own checks.
#pragma once

#include <string>

// Empty when the file at `path` is a regular file and (where modules are ELF)
// a whole shared object for this machine; otherwise why not, in a few words
// ("No such file or directory", "it is cut short: ...").
std::string ModuleFileProblem(const std::string& path);
