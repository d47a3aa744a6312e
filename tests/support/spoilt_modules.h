// Copies of a built effect module, each spoilt in one way that must be refused
// before the loader maps the file, and a guard that runs a test in another
// current folder (for the module names without a slash).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct SpoiltModule {
  const char* what;
  std::string path;
  const char* message;  // a part of the one line that refuses it
};

// The bytes of the file at `path`.
inline std::vector<char> ModuleBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteModuleBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes the spoilt copies of the (64-bit, little-endian ELF) module at `module`
// into `folder`.
inline std::vector<SpoiltModule> WriteSpoiltModules(const std::string& module,
                                                    const std::string& folder) {
  const std::vector<char> whole = ModuleBytes(module);
  const auto copy = [&](const char* what, const char* name, const char* message,
                        std::vector<char> bytes) {
    const std::string path = folder + "/" + name;
    WriteModuleBytes(path, bytes);
    return SpoiltModule{what, path, message};
  };
  const auto patched = [&](size_t at, std::vector<char> values) {
    std::vector<char> bytes = whole;
    for (size_t i = 0; i < values.size(); ++i) bytes[at + i] = values[i];
    return bytes;
  };
  std::vector<SpoiltModule> modules{
      copy("cut in half", "half.so", "cut short",
           std::vector<char>(whole.begin(), whole.begin() + whole.size() / 2)),
      copy("cut inside its section headers", "tail.so", "cut short: its section headers",
           std::vector<char>(whole.begin(), whole.end() - 1)),
      copy("cut inside its header", "header.so", "cut short: its header",
           std::vector<char>(whole.begin(), whole.begin() + 40)),
      copy("a text file", "text.so", "not an ELF file", {'h', 'e', 'l', 'l', 'o', '\n'}),
      copy("empty", "empty.so", "not an ELF file", {}),
      copy("of the other word size", "class.so", "32-bit", patched(4, {1})),
      copy("of the other byte order", "order.so", "other byte order", patched(5, {2})),
      copy("of no word size", "no-class.so", "not a shared object (ELF class 0)", patched(4, {0})),
      copy("an executable", "exec.so", "not a shared object (ELF type 2)", patched(16, {2, 0})),
      copy("for another processor", "machine.so", "another processor (ELF machine 40)",
           patched(18, {40, 0})),
  };
  std::filesystem::create_directory(folder + "/folder.so");
  modules.push_back({"a folder", folder + "/folder.so", "not a regular file"});
  return modules;
}

// Makes `folder` the current folder until it goes.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~CurrentFolder() { std::filesystem::current_path(before_); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::filesystem::path before_;
};
