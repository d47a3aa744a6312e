// The extension of a file name, the way the program picks a file type by it.
#pragma once

#include <string>

// The text after the last '.' of the file name (not of a folder), in lower case;
// "" when the name has no '.'.
inline std::string LowerCaseExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}
