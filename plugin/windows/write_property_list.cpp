// Writes the Windows module's property list resource bytes to a file, for the
// resource compiler: `write_property_list x86|x64 OUTPUT`. The build runs it on
// the build machine, so the resource holds the bytes the effect's own writer
// makes and no second copy.
#include <cstdio>
#include <cstring>

#include "resources/plugin_properties.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "x86") != 0 && std::strcmp(argv[1], "x64") != 0)) {
    std::fprintf(stderr, "usage: write_property_list x86|x64 OUTPUT\n");
    return 2;
  }
  const auto& bytes = WindowsPropertyList(std::strcmp(argv[1], "x64") == 0 ? EntryProcessor::kX64
                                                                           : EntryProcessor::kX86);
  std::FILE* file = std::fopen(argv[2], "wb");
  if (file == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "write_property_list: cannot write %s\n", argv[2]);
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
