// tavrin-frames' entry. On Windows the arguments are taken in UTF-16 and handed
// on in UTF-8, so that any file name reaches the program whatever the code page.
#include "frames/frames_program.h"

#ifdef _WIN32
#include <string>
#include <vector>

#include "hostkit/windows_text.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(Utf8FromWide(argv[i]));
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  return RunFramesProgram(argc, pointers.data());
}
#else
int main(int argc, char** argv) { return RunFramesProgram(argc, argv); }
#endif
