// Loading a module as the host does on Windows: the loader, the property list
// resource, then the entry point that the list names.
#ifdef _WIN32
#include <windows.h>

#include "hostkit/plugin_module.h"
#include "hostkit/property_list_reader.h"
#include "hostkit/shown_name.h"
#include "hostkit/windows_text.h"

namespace {

HMODULE Handle(void* library) { return static_cast<HMODULE>(library); }

// The system's text for the last error, or its number.
std::string LastErrorText() {
  // Read before anything else, since later system calls can overwrite the thread's last error.
  const DWORD code = GetLastError();
  char* text = nullptr;
  // With ALLOCATE_BUFFER the function stores the address of its own buffer in text, hence the
  // cast; that buffer must go back through LocalFree. On failure text stays null, which LocalFree
  // accepts.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length)
                                                      : "error " + std::to_string(code);
  LocalFree(text);
  // System messages end in a full stop and a line break; trimming turns "Access is denied.\r\n"
  // into text that fits inside a longer message.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message;
}

}  // namespace

PluginModule::PluginModule(const std::string& path) : path_(path) {
  const std::wstring wide_path = WideFromUtf8(path);
  library_ = wide_path.empty() ? nullptr : LoadLibraryW(wide_path.c_str());
  if (library_ == nullptr) {
    const std::string reason = wide_path.empty() ? "the path is not UTF-8" : LastErrorText();
    error_ = "cannot load effect module '" + ShownName(path) + "': " + reason;
    return;
  }
  FindEntry();
  if (entry_ == nullptr) Unload();
}

void PluginModule::FindEntry() {
  const std::string module = "effect module '" + ShownName(path_) + "'";
  // The list's language is the module's choice; FindResource takes any.
  HRSRC info = FindResourceA(Handle(library_), MAKEINTRESOURCEA(kPropertyListResourceId),
                             kPropertyListResourceType);
  HGLOBAL loaded = info != nullptr ? LoadResource(Handle(library_), info) : nullptr;
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) {
    error_ = module + " has no property list (resource " + kPropertyListResourceType + " " +
             std::to_string(kPropertyListResourceId) + ")";
    return;
  }
  const EntryPointLookup lookup = FindEntryPointName(
      static_cast<const uint8_t*>(bytes), SizeofResource(Handle(library_), info), kHostProcessor);
  if (!lookup.error.empty()) {
    error_ = module + " has an unusable property list: " + lookup.error;
    return;
  }
  FARPROC symbol = GetProcAddress(Handle(library_), lookup.name.c_str());
  if (symbol == nullptr) {
    const std::string reason = LastErrorText();
    error_ = module + " has no entry '" + lookup.name + "': " + reason;
    return;
  }
  entry_ = reinterpret_cast<PF_EntryFunction>(reinterpret_cast<void (*)()>(symbol));
}

void PluginModule::Unload() {
  // The null test and reset let this run twice, after a failed look-up and again on destruction.
  if (library_ != nullptr) FreeLibrary(Handle(library_));
  library_ = nullptr;
}

PluginModule::~PluginModule() { Unload(); }
#endif
