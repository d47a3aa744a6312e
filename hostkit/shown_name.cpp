#include "hostkit/shown_name.h"

#include <cstdio>

namespace {

// The C0 controls and DEL.
bool IsAsciiControl(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

// The C1 controls (U+0080 to U+009F) as UTF-8 spells them: 0xC2 then 0x80-0x9F.
// Terminals that read UTF-8 act on them as on the C0 ones.
bool IsC1ControlAt(const std::string& name, size_t at) {
  return static_cast<unsigned char>(name[at]) == 0xc2 && at + 1 < name.size() &&
         static_cast<unsigned char>(name[at + 1]) >= 0x80 &&
         static_cast<unsigned char>(name[at + 1]) <= 0x9f;
}

bool NeedsQuoting(const std::string& name) {
  for (size_t at = 0; at < name.size(); ++at) {
    if (IsAsciiControl(static_cast<unsigned char>(name[at])) || IsC1ControlAt(name, at)) return true;
  }
  return false;
}

std::string HexEscape(unsigned char byte) {
  char text[5];
  std::snprintf(text, sizeof text, "\\x%02x", byte);
  return text;
}

std::string ControlEscapeOf(unsigned char byte) {
  switch (byte) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return HexEscape(byte);
  }
}

// `text` with its controls escaped; inside quotes, its quotes and backslashes
// too, so that the quoted name reads back unambiguously.
std::string Escaped(const std::string& text, bool quoted) {
  std::string escaped;
  for (size_t at = 0; at < text.size(); ++at) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (IsC1ControlAt(text, at)) {
      escaped += HexEscape(0xc2) + HexEscape(static_cast<unsigned char>(text[++at]));
    } else if (IsAsciiControl(byte)) {
      escaped += ControlEscapeOf(byte);
    } else if (quoted && (byte == '"' || byte == '\\')) {
      escaped += std::string("\\") + static_cast<char>(byte);
    } else {
      escaped += static_cast<char>(byte);
    }
  }
  return escaped;
}

}  // namespace

std::string ShownName(const std::string& name) {
  return NeedsQuoting(name) ? "\"" + Escaped(name, true) + "\"" : name;
}

std::string WithControlsEscaped(const std::string& text) {
  return NeedsQuoting(text) ? Escaped(text, false) : text;
}
