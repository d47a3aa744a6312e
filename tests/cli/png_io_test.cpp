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
#include <vector>

#include "cli/media/av_handles.h"
#include "cli/media/ffmpeg_util.h"
#include "cli/media/image_encoder.h"
#include "cli/media/png_encoder.h"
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
    {"RGB, own default", [](int s) { return OwnPng(false, PngCompression::kDefault, s); }, true},
    {"RGBA, own small", [](int s) { return OwnPng(true, PngCompression::kSmall, s); }, true},
    {"RGBA, own fast", [](int s) { return OwnPng(true, PngCompression::kFast, s); }, true},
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
  for (const std::vector<uint8_t>& damaged : {bad_checksum, cut}) {
    EXPECT_NE(ExpectSameAsFfmpeg({rgb, damaged, rgb}, 1), "");
  }
  // Damaged image data under a right checksum: found only while decoding, after
  // the file was taken for the own reader.
  const std::vector<uint8_t> bad_data = WithDamagedImageData(FfmpegPng(AV_PIX_FMT_RGB24, 1, 5));
  EXPECT_NE(ExpectSameAsFfmpeg({rgb, bad_data, rgb}, 1), "");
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
