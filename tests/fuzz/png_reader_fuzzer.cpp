// Fuzzes the own PNG reader with whole files: it either leaves a file to FFmpeg
// or reads it, and what it reads it unfilters into a frame of exactly the size
// its header gave, never touching memory outside the file or the frame. A file
// that it reads is then written again and read back to the same pixels. Every
// chunk's checksum is made right first, so that changed bytes get past it (a
// wrong checksum only sends the file to FFmpeg, which the unit tests cover).
#include <libdeflate.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/media/png_decoder.h"
#include "cli/media/png_encoder.h"
#include "hostkit/host_frame.h"

namespace {

// Larger pictures are legal but slow the fuzzer down without reaching more code.
constexpr int64_t kMostPixels = 1 << 20;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "png_reader_fuzzer: %s\n", what);
  std::abort();
}

uint32_t ReadBigEndian(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
         static_cast<uint32_t>(at[2]) << 8 | static_cast<uint32_t>(at[3]);
}

// Writes the right checksum behind every whole chunk after the 8-byte signature.
void FixChecksums(std::vector<uint8_t>& file) {
  size_t at = 8;
  while (at + 12 <= file.size()) {
    const size_t length = ReadBigEndian(file.data() + at);
    if (length > file.size() - at - 12) return;
    const uint32_t crc = libdeflate_crc32(0, file.data() + at + 4, 4 + length);
    uint8_t* end = file.data() + at + 8 + length;
    for (int i = 0; i < 4; ++i) end[i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PngDecoder decoder;
  // The bytes in a buffer of their own, so reading past them is caught.
  std::vector<uint8_t> file(data, data + size);
  FixChecksums(file);
  if (!decoder.ReadChunks(file.data(), file.size())) return 0;
  if (static_cast<int64_t>(decoder.width()) * decoder.height() > kMostPixels) return 0;
  // Rows with room after them (the rows are inflated into the frame) and without.
  HostFrame roomy(decoder.width(), decoder.height(), decoder.width() * 4 + 64);
  HostFrame frame(decoder.width(), decoder.height());
  const bool decoded = decoder.DecodeInto(roomy.bytes(), roomy.rowbytes());
  if (decoder.DecodeInto(frame.bytes(), frame.rowbytes()) != decoded) {
    Fail("the frame's layout changed what was decoded");
  }
  if (!decoded) return 0;
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      if (std::memcmp(&frame.at(x, y), &roomy.at(x, y), 4) != 0) {
        Fail("the frame's layout changed the pixels");
      }
    }
  }
  PngEncoder encoder(frame.width(), frame.height(), true, SettingsFor(PngCompression::kDefault));
  encoder.ConvertArgb(frame.bytes(), frame.rowbytes());
  const PngEncoder::File written = encoder.Encode();
  const std::vector<uint8_t> again(written.data, written.data + written.size);
  HostFrame back(frame.width(), frame.height());
  if (!decoder.ReadChunks(again.data(), again.size()) ||
      !decoder.DecodeInto(back.bytes(), back.rowbytes())) {
    Fail("its own file was left to FFmpeg");
  }
  if (back != frame) Fail("its own file read back to other pixels");
  return 0;
}
