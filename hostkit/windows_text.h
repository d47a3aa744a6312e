// Text at the edge of the Windows interfaces: the host kit and its programs keep
// UTF-8, Windows' wide functions take UTF-16.
#pragma once
#ifdef _WIN32

#include <string>

// Empty when `text` is empty or not UTF-8.
std::wstring WideFromUtf8(const std::string& text);
// Empty when `text` is empty or not UTF-16.
std::string Utf8FromWide(const std::wstring& text);

#endif
