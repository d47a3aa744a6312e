/*
 * Converts between PNG files and HostFrame pixels, using stb for the coding. Reading takes the
 * whole file into memory, decodes it to four channels and reorders each pixel; writing reverses
 * this, encoding into memory before ReplaceFile touches the disk. Thus a frame that cannot be
 * encoded leaves an existing output file as it was.
 */
#include "frames/png_frame.h"

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "frames/file_replace.h"
#include "frames/frames_error.h"
#include "hostkit/shown_name.h"

namespace {

constexpr int kChannels = 4;  // stb's order: red, green, blue, alpha

std::filesystem::path PathOf(const std::string& utf8) { return std::filesystem::u8path(utf8); }

std::vector<unsigned char> ReadFileBytes(const std::string& path) {
  std::ifstream file(PathOf(path), std::ios::binary);
  if (!file) throw FramesError("cannot open " + ShownName(path));
  std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file),
                                   std::istreambuf_iterator<char>()};
  if (file.bad()) throw FramesError("cannot read " + ShownName(path));
  return bytes;
}

// Lets unique_ptr release stb's buffer with stb's own function, also when building the frame
// throws.
struct StbFree {
  void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};

// stb may hand over the encoded file in several pieces, so each is appended to the vector passed
// as context.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<unsigned char>*>(context);
  const auto* bytes = static_cast<const unsigned char*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

HostFrame ReadPngFrame(const std::string& path) {
  const std::vector<unsigned char> file = ReadFileBytes(path);
  // stb takes the length as an int, so the size is checked before the cast below.
  if (file.size() > static_cast<size_t>(INT_MAX)) throw FramesError(ShownName(path) + " is too large");
  int width = 0;
  int height = 0;
  int channels = 0;
  // Asking for kChannels makes stb expand grey or RGB files to four bytes a pixel; `channels`
  // receives the file's own count and is not used.
  std::unique_ptr<unsigned char, StbFree> pixels(stbi_load_from_memory(
      file.data(), static_cast<int>(file.size()), &width, &height, &channels, kChannels));
  if (!pixels) throw FramesError(ShownName(path) + " is not a PNG this program reads: " + stbi_failure_reason());
  HostFrame frame(width, height);
  const unsigned char* rgba = pixels.get();
  for (int32_t y = 0; y < height; ++y) {
    // PF_Pixel starts with alpha: the bytes 10, 20, 30, 255 become {255, 10, 20, 30}.
    for (int32_t x = 0; x < width; ++x, rgba += kChannels)
      frame.at(x, y) = PF_Pixel{rgba[3], rgba[0], rgba[1], rgba[2]};
  }
  return frame;
}

void WritePngFrame(const std::string& path, const HostFrame& frame) {
  std::vector<unsigned char> rgba;
  // Widened before multiplying, so that a large frame does not overflow an int.
  rgba.reserve(static_cast<size_t>(frame.width()) * static_cast<size_t>(frame.height()) * kChannels);
  for (int32_t y = 0; y < frame.height(); ++y) {
    for (int32_t x = 0; x < frame.width(); ++x) {
      const PF_Pixel& p = frame.at(x, y);
      rgba.insert(rgba.end(), {p.red, p.green, p.blue, p.alpha});
    }
  }
  std::vector<unsigned char> png;
  // An empty frame is refused before stb is called. The last argument is the bytes from one row to
  // the next, without padding.
  if (frame.empty() || stbi_write_png_to_func(AppendBytes, &png, frame.width(), frame.height(),
                                              kChannels, rgba.data(), frame.width() * kChannels) == 0)
    throw FramesError("cannot encode " + ShownName(path));
  ReplaceFile(path, png);
}
