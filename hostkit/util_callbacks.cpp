/*
 * Implements the host's text callbacks on the C library.
 */
#include "hostkit/util_callbacks.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kAnsiBufferSize = PF_MAX_EFFECT_MSG_LEN + 1;

}  // namespace

int AnsiSprintf(char* buffer, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(buffer, kAnsiBufferSize, format, arguments);
  va_end(arguments);
  // The length the whole text needed, so it can exceed what was stored.
  return written;
}

char* AnsiStrcpy(char* destination, const char* source) { return std::strcpy(destination, source); }
