// The one translation unit that holds stb_image's PNG reader and
// stb_image_write's writer. Both work on memory: the files are read and written
// by png_frame.cpp, which handles UTF-8 paths on every platform.
#include "frames/png_frame.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS kMaxPngSide
#include <stb/stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
