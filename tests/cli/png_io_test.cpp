// The program's own PNG reader and writer against FFmpeg's. The reader must give
// the host pixels that FFmpeg's decoder gives for every kind of PNG: it reads 8-bit
// RGB and RGBA itself, and hands every other kind (grey, 16-bit, palette,
// interlaced, transparency chunk) and every damaged file to FFmpeg. Whatever the
// writer's compression, its files decode to exactly the pixels it was given.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/media/av_handles.h"
#include "cli/media/ffmpeg_util.h"
#include "cli/media/image_encoder.h"
#include "cli/media/png_decoder.h"
#include "cli/media/png_encoder.h"
#include "cli/media/png_format.h"
#include "cli/media/scaler_picture.h"
#include "cli/media/video_reader.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/same_frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace {

constexpr int kWidth = 37;
constexpr int kHeight = 21;

// A byte of sample `c` of pixel (x, y) in file `seed`, every value turning up.
uint8_t Sample(int x, int y, int c, int seed) {
  return static_cast<uint8_t>(x * 7 + y * 13 + c * 61 + seed * 29 + ((x * y) ^ c));
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
}

// A PNG from FFmpeg's encoder in `format`, its samples from Sample (a palette
// picture gets a palette of every colour and alpha); `pred` is its row filter.
std::vector<uint8_t> FfmpegPng(AVPixelFormat format, int seed, int pred) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  AvCodecContextPtr context(avcodec_alloc_context3(codec));
  context->width = kWidth;
  context->height = kHeight;
  context->pix_fmt = format;
  context->time_base = AVRational{1, 25};
  av_opt_set_int(context->priv_data, "pred", pred, 0);
  EXPECT_GE(avcodec_open2(context.get(), codec, nullptr), 0);
  AvFramePtr frame = NewAvFrame();
  frame->format = format;
  frame->width = kWidth;
  frame->height = kHeight;
  EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
  const int bytes = format == AV_PIX_FMT_PAL8 ? 1 : av_get_padded_bits_per_pixel(av_pix_fmt_desc_get(format)) / 8;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth * bytes; ++x) {
      frame->data[0][y * frame->linesize[0] + x] = Sample(x, y, 0, seed);
    }
  }
  if (format == AV_PIX_FMT_PAL8) {
    uint32_t* palette = reinterpret_cast<uint32_t*>(frame->data[1]);
    for (uint32_t i = 0; i < 256; ++i) palette[i] = (i * 0x9e3779b9u) | (i % 3 == 0 ? 0xff000000u : 0);
  }
  AvPacketPtr packet = NewAvPacket();
  EXPECT_GE(avcodec_send_frame(context.get(), frame.get()), 0);
  EXPECT_GE(avcodec_receive_packet(context.get(), packet.get()), 0);
  return std::vector<uint8_t>(packet->data, packet->data + packet->size);
}

// An RGB or RGBA PNG from libspng: interlaced, or with a transparency chunk.
std::vector<uint8_t> SpngPng(bool interlaced, bool transparency_chunk, int seed) {
  spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = kWidth;
  header.height = kHeight;
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  header.interlace_method = interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  spng_set_ihdr(context, &header);
  if (transparency_chunk) {
    spng_trns transparent{};
    transparent.red = Sample(0, 0, 0, seed);
    transparent.green = Sample(0, 0, 1, seed);
    transparent.blue = Sample(0, 0, 2, seed);
    spng_set_trns(context, &transparent);
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const int x = static_cast<int>(i / 3 % kWidth);
    const int y = static_cast<int>(i / 3 / kWidth);
    pixels[i] = Sample(x, y, static_cast<int>(i % 3), seed);
  }
  EXPECT_EQ(spng_encode_image(context, pixels.data(), pixels.size(), SPNG_FMT_PNG,
                              SPNG_ENCODE_FINALIZE), 0);
  size_t size = 0;
  int error = 0;
  uint8_t* file = static_cast<uint8_t*>(spng_get_png_buffer(context, &size, &error));
  std::vector<uint8_t> bytes(file, file + size);
  free(file);
  spng_ctx_free(context);
  return bytes;
}

// A PNG from the program's own writer.
std::vector<uint8_t> OwnPng(bool alpha, PngCompression compression, int seed) {
  HostFrame frame(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      frame.at(x, y) = PF_Pixel{alpha ? Sample(x, y, 3, seed) : uint8_t{255}, Sample(x, y, 0, seed),
                                Sample(x, y, 1, seed), Sample(x, y, 2, seed)};
    }
  }
  ImageEncoder encoder(ImageCodecFor("x.png"), kWidth, kHeight, alpha, compression);
  std::vector<uint8_t> bytes;
  encoder.Encode(frame.bytes(), frame.rowbytes(), AV_PIX_FMT_ARGB, bytes);
  return bytes;
}

// The file with a byte of its (single) IDAT chunk's data changed and the chunk's
// checksum made right again.
std::vector<uint8_t> WithDamagedImageData(std::vector<uint8_t> file) {
  size_t at = 8;
  for (;;) {
    const uint32_t length = static_cast<uint32_t>(file[at]) << 24 | file[at + 1] << 16 |
                            file[at + 2] << 8 | file[at + 3];
    if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) {
      file[at + 8 + length / 2] ^= 0x5a;
      const uint32_t crc = libdeflate_crc32(0, &file[at + 4], 4 + static_cast<size_t>(length));
      for (int i = 0; i < 4; ++i) file[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
      return file;
    }
    at += 12 + length;
  }
}

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

// The chunks of a well-formed file, in order.
std::vector<Chunk> ChunksOf(const std::vector<uint8_t>& file) {
  std::vector<Chunk> chunks;
  for (size_t at = 8; at + 12 <= file.size();) {
    const size_t length = png_format::ReadBigEndian(&file[at]);
    const uint8_t* data = &file[at + 8];
    chunks.push_back({std::string(reinterpret_cast<const char*>(&file[at + 4]), 4),
                      std::vector<uint8_t>(data, data + length)});
    at += 12 + length;
  }
  return chunks;
}

// A file of these chunks, each with its right length and checksum.
std::vector<uint8_t> Assembled(const std::vector<Chunk>& chunks) {
  std::vector<uint8_t> file(std::begin(png_format::kSignature), std::end(png_format::kSignature));
  for (const Chunk& chunk : chunks) {
    uint8_t number[4];
    png_format::PutBigEndian(number, static_cast<uint32_t>(chunk.data.size()));
    file.insert(file.end(), number, number + 4);
    const size_t type_at = file.size();
    file.insert(file.end(), chunk.type.begin(), chunk.type.end());
    file.insert(file.end(), chunk.data.begin(), chunk.data.end());
    png_format::PutBigEndian(number, libdeflate_crc32(0, &file[type_at], 4 + chunk.data.size()));
    file.insert(file.end(), number, number + 4);
  }
  return file;
}

// An 8-bit file of `width` x `height` whose image chunks hold `image_data`.
std::vector<uint8_t> AssembledPng(uint32_t width, uint32_t height, png_format::ColourType colour,
                                  const std::vector<std::vector<uint8_t>>& image_data) {
  std::vector<uint8_t> header(13, 0);
  png_format::PutBigEndian(&header[0], width);
  png_format::PutBigEndian(&header[4], height);
  header[8] = 8;
  header[9] = colour;
  std::vector<Chunk> chunks{{"IHDR", header}};
  for (const std::vector<uint8_t>& data : image_data) chunks.push_back({"IDAT", data});
  chunks.push_back({"IEND", {}});
  return Assembled(chunks);
}

// The file with its image data split into chunks of the given sizes (0 makes an
// empty chunk; the rest of the data goes into a last chunk).
std::vector<uint8_t> WithImageDataSplit(const std::vector<uint8_t>& file,
                                        const std::vector<size_t>& sizes) {
  std::vector<uint8_t> stream;
  std::vector<Chunk> chunks;
  for (Chunk& chunk : ChunksOf(file)) {
    if (chunk.type == "IDAT") {
      stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
    } else if (chunk.type == "IEND") {
      size_t at = 0;
      for (const size_t size : sizes) {
        chunks.push_back({"IDAT", std::vector<uint8_t>(stream.begin() + at, stream.begin() + at + size)});
        at += size;
      }
      chunks.push_back({"IDAT", std::vector<uint8_t>(stream.begin() + at, stream.end())});
      chunks.push_back(std::move(chunk));
    } else {
      chunks.push_back(std::move(chunk));
    }
  }
  return Assembled(chunks);
}

// The zlib stream of `bytes` zero bytes.
std::vector<uint8_t> DeflatedZeros(size_t bytes) {
  const std::vector<uint8_t> zeros(bytes, 0);
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(12);
  std::vector<uint8_t> stream(libdeflate_zlib_compress_bound(compressor, bytes));
  stream.resize(libdeflate_zlib_compress(compressor, zeros.data(), bytes, stream.data(), stream.size()));
  libdeflate_free_compressor(compressor);
  return stream;
}

struct ReadResult {
  std::vector<HostFrame> frames;
  int64_t own_frames = 0;
  std::string error;  // what reading threw, if it did
};

ReadResult ReadSequence(const std::string& pattern, bool own_reader) {
  ReadResult result;
  try {
    VideoReader reader(pattern, ReaderOptions{FrameRate{25, 1}, 0, 2, own_reader});
    for (;;) {
      HostFrame frame(reader.info().width, reader.info().height,
                      ScalerRowBytes(reader.info().width));
      const bool read = reader.ReadFrame(&frame);
      result.own_frames = reader.own_png_frames();
      if (!read) break;
      result.frames.push_back(std::move(frame));
    }
  } catch (const std::exception& error) {
    result.error = error.what();
  }
  return result;
}

// Reads the files as a sequence both ways and compares every pixel, and the
// error, if reading fails. `own_frames` of them are expected to be read by the own
// reader. Returns the error.
std::string ExpectSameAsFfmpeg(const std::vector<std::vector<uint8_t>>& files,
                               int64_t own_frames) {
  ScratchFolder folder;
  for (size_t i = 0; i < files.size(); ++i) {
    WriteBytes(folder / ((i < 10 ? "0" : "") + std::to_string(i) + ".png"), files[i]);
  }
  const ReadResult own = ReadSequence(folder / "%02d.png", true);
  const ReadResult plain = ReadSequence(folder / "%02d.png", false);
  EXPECT_EQ(own.error, plain.error);
  EXPECT_EQ(plain.own_frames, 0);
  EXPECT_EQ(own.own_frames, own_frames);
  EXPECT_EQ(own.frames.size(), plain.frames.size());
  for (size_t i = 0; i < own.frames.size() && i < plain.frames.size(); ++i) {
    EXPECT_TRUE(SameFrames(plain.frames[i], own.frames[i])) << "frame " << i;
  }
  return own.error;
}

struct Kind {
  const char* name;
  std::function<std::vector<uint8_t>(int seed)> make;
  bool read_by_own_reader;
};

const Kind kKinds[] = {
    {"RGB, mixed filters", [](int s) { return FfmpegPng(AV_PIX_FMT_RGB24, s, 5); }, true},
    {"RGBA, Paeth", [](int s) { return FfmpegPng(AV_PIX_FMT_RGBA, s, 4); }, true},
    // Each filter that predicts from the pixel to the left, at three and four bytes a pixel.
    {"RGB, Sub", [](int s) { return FfmpegPng(AV_PIX_FMT_RGB24, s, 1); }, true},
    {"RGBA, Sub", [](int s) { return FfmpegPng(AV_PIX_FMT_RGBA, s, 1); }, true},
    {"RGB, Average", [](int s) { return FfmpegPng(AV_PIX_FMT_RGB24, s, 3); }, true},
    {"RGBA, Average", [](int s) { return FfmpegPng(AV_PIX_FMT_RGBA, s, 3); }, true},
    {"RGB, Paeth", [](int s) { return FfmpegPng(AV_PIX_FMT_RGB24, s, 4); }, true},
    {"RGB, own default", [](int s) { return OwnPng(false, PngCompression::kDefault, s); }, true},
    {"RGBA, own small", [](int s) { return OwnPng(true, PngCompression::kSmall, s); }, true},
    {"RGBA, own fast", [](int s) { return OwnPng(true, PngCompression::kFast, s); }, true},
    {"RGB, image data in uneven chunks, empty ones among them",
     [](int s) { return WithImageDataSplit(FfmpegPng(AV_PIX_FMT_RGB24, s, 5), {0, 3, 0, 0, 17, 1}); },
     true},
    {"grey", [](int s) { return FfmpegPng(AV_PIX_FMT_GRAY8, s, 5); }, false},
    {"grey and alpha", [](int s) { return FfmpegPng(AV_PIX_FMT_YA8, s, 5); }, false},
    {"16-bit RGB", [](int s) { return FfmpegPng(AV_PIX_FMT_RGB48BE, s, 5); }, false},
    {"16-bit RGBA", [](int s) { return FfmpegPng(AV_PIX_FMT_RGBA64BE, s, 5); }, false},
    {"palette", [](int s) { return FfmpegPng(AV_PIX_FMT_PAL8, s, 0); }, false},
    {"interlaced RGB", [](int s) { return SpngPng(true, false, s); }, false},
    {"RGB with a transparent colour", [](int s) { return SpngPng(false, true, s); }, false},
};

TEST(PngIoTest, OwnReaderGivesFfmpegsPixelsForEveryKind) {
  SilenceFfmpegLog();
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    ExpectSameAsFfmpeg({kind.make(0), kind.make(1), kind.make(2)},
                       kind.read_by_own_reader ? 3 : 0);
  }
}

// A sequence that the own reader starts on: a file of another kind later on, and
// damaged ones, go to FFmpeg one by one, with FFmpeg's pixels or FFmpeg's error.
TEST(PngIoTest, FilesLeftToFfmpegMidSequenceReadAsFfmpegReadsThem) {
  SilenceFfmpegLog();
  const std::vector<uint8_t> rgb = FfmpegPng(AV_PIX_FMT_RGB24, 0, 5);
  EXPECT_EQ(ExpectSameAsFfmpeg(
                {rgb, FfmpegPng(AV_PIX_FMT_RGB48BE, 1, 5), SpngPng(true, false, 2), rgb}, 2),
            "");

  std::vector<uint8_t> bad_checksum = FfmpegPng(AV_PIX_FMT_RGB24, 1, 5);
  bad_checksum[bad_checksum.size() - 20] ^= 0x01;  // in the image data
  std::vector<uint8_t> cut = FfmpegPng(AV_PIX_FMT_RGB24, 1, 5);
  cut.resize(cut.size() / 2);
  const std::vector<uint8_t> empty_image_chunks =
      AssembledPng(kWidth, kHeight, png_format::kRgb, {{}, {}, {}});
  for (const std::vector<uint8_t>& damaged : {bad_checksum, cut, empty_image_chunks}) {
    EXPECT_NE(ExpectSameAsFfmpeg({rgb, damaged, rgb}, 1), "");
  }
  // Damaged image data under a right checksum: found only while decoding, after
  // the file was taken for the own reader.
  const std::vector<uint8_t> bad_data = WithDamagedImageData(FfmpegPng(AV_PIX_FMT_RGB24, 1, 5));
  EXPECT_NE(ExpectSameAsFfmpeg({rgb, bad_data, rgb}, 1), "");
}

// A file whose image data cannot fill the rows its header promises is refused by
// ReadChunks, from the sizes alone: the caller makes the frame only for a file
// that ReadChunks took, so nothing the size of the promise is allocated.
TEST(PngIoTest, OwnReaderRefusesDataThatCannotFillItsHeaderBeforeAFrameIsMade) {
  constexpr uint32_t kMost = png_format::kMaxSide;
  const std::vector<uint8_t> rgb_data = ChunksOf(FfmpegPng(AV_PIX_FMT_RGB24, 0, 5))[2].data;
  const struct {
    const char* name;
    std::vector<uint8_t> file;
  } kCases[] = {
      {"only empty image chunks", AssembledPng(kWidth, kHeight, png_format::kRgb, {{}, {}, {}})},
      {"16384 x 16384 RGBA in 57 bytes", AssembledPng(kMost, kMost, png_format::kRgba, {{}})},
      {"16384 x 16384 RGBA, the data of one row",
       AssembledPng(kMost, kMost, png_format::kRgba, {DeflatedZeros(1 + 4 * kMost)})},
      {"16384 x 16384 RGB, the data of a small picture",
       AssembledPng(kMost, kMost, png_format::kRgb, {rgb_data})},
      {"a side over 16384", AssembledPng(kMost + 1, 1, png_format::kRgb, {DeflatedZeros(1 + 3 * (kMost + 1))})},
  };
  ASSERT_EQ(ChunksOf(FfmpegPng(AV_PIX_FMT_RGB24, 0, 5))[2].type, "IDAT");
  ASSERT_EQ(kCases[1].file.size(), 57u);
  PngDecoder decoder;
  for (const auto& refused : kCases) {
    SCOPED_TRACE(refused.name);
    EXPECT_FALSE(decoder.ReadChunks(refused.file.data(), refused.file.size()));
  }
  // Data that can hold its rows is still taken, however highly it is compressed.
  const std::vector<uint8_t> rows = DeflatedZeros(kMost * (1 + 4 * 64));
  const std::vector<uint8_t> taken = AssembledPng(64, kMost, png_format::kRgba, {rows});
  EXPECT_TRUE(decoder.ReadChunks(taken.data(), taken.size()));
}

// Every compression, with and without alpha, at sizes from one pixel up: the file
// decodes (with FFmpeg) to exactly the pixels written.
TEST(PngIoTest, EveryCompressionKeepsEveryByte) {
  SilenceFfmpegLog();
  struct Size {
    int width;
    int height;
  };
  for (const PngCompression compression :
       {PngCompression::kFast, PngCompression::kDefault, PngCompression::kSmall}) {
    for (const bool alpha : {false, true}) {
      for (const Size size : {Size{1, 1}, Size{2, 7}, Size{61, 3}, Size{130, 45}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(compression)) + (alpha ? " RGBA " : " RGB ") +
                     std::to_string(size.width) + "x" + std::to_string(size.height));
        HostFrame frame(size.width, size.height);
        for (int y = 0; y < size.height; ++y) {
          for (int x = 0; x < size.width; ++x) {
            frame.at(x, y) = PF_Pixel{alpha ? Sample(x, y, 3, 5) : uint8_t{255}, Sample(x, y, 0, 5),
                                      Sample(x, y, 1, 5), Sample(x, y, 2, 5)};
          }
        }
        ScratchFolder folder;
        ImageEncoder encoder(ImageCodecFor("x.png"), size.width, size.height, alpha, compression);
        std::vector<uint8_t> bytes;
        encoder.Encode(frame.bytes(), frame.rowbytes(), AV_PIX_FMT_ARGB, bytes);
        WriteBytes(folder / "00.png", bytes);
        const ReadResult plain = ReadSequence(folder / "%02d.png", false);
        ASSERT_EQ(plain.error, "");
        ASSERT_EQ(plain.frames.size(), 1u);
        EXPECT_TRUE(SameFrames(frame, plain.frames[0]));
      }
    }
  }
}

}  // namespace
