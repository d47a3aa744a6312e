// Writing a whole output file without ever writing through a link: the bytes go
// into a temporary made new beside the file (never an existing name, so nothing
// that a link planted there points to is opened), which then takes the file's
// name. A link at the final name is replaced, not followed; an existing file
// stays as it was until the new one is complete. Paths are UTF-8.
#pragma once

#include <string>
#include <vector>

// Throws FramesError naming the path; the temporary is removed then.
void ReplaceFile(const std::string& path, const std::vector<unsigned char>& bytes);
