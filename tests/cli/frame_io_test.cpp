// Frames through the writers and back through the reader, byte for byte: every
// alpha and colour value, sizes that leave the scaler part-filled vectors and few
// rows, frames with and without room after their rows, and writers handed a frame
// that is overwritten as soon as they have taken it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/base/cli_error.h"
#include "cli/media/ffmpeg_util.h"
#include "cli/media/scaler_picture.h"
#include "cli/media/sequence_writer.h"
#include "cli/media/video_kinds.h"
#include "cli/media/video_reader.h"
#include "cli/media/video_writer.h"
#include "cli/output/sequence_pattern.h"
#include "tests/cli/cli_test_support.h"

namespace {

struct Size {
  int32_t width;
  int32_t height;
};

// Sizes with a single pixel, single rows and columns, odd widths and a few rows
// fewer than the scaler reads past, next to an ordinary one.
const Size kSizes[] = {{1, 1}, {5, 3}, {37, 23}, {96, 64}, {1, 40}, {129, 2}, {255, 9}};

// Lossless outputs: Ut Video in Matroska, QuickTime Animation (an input with
// alpha), a PNG sequence.
const char* const kLosslessOutputs[] = {"out.mkv", "out.mov", "out_%03d.png"};

// Every alpha value and every channel varying independently; `seed` shifts them.
HostFrame EveryValueFrame(int32_t width, int32_t height, int seed) {
  HostFrame frame(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const int i = (y * width + x) * 7 + seed * 13;
      frame.at(x, y) = PF_Pixel{static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3 + y),
                                static_cast<uint8_t>(i * 5 + x), static_cast<uint8_t>(i ^ (x * y))};
    }
  }
  return frame;
}

HostFrame Opaque(HostFrame frame) {
  for (int32_t y = 0; y < frame.height(); ++y) {
    for (int32_t x = 0; x < frame.width(); ++x) frame.at(x, y).alpha = 255;
  }
  return frame;
}

std::unique_ptr<FrameWriter> MakeWriter(const std::string& path, Size size) {
  SilenceFfmpegLog();
  if (ParseSequencePattern(path)) {
    return std::make_unique<ImageSequenceWriter>(path, size.width, size.height, 0);
  }
  VideoWriterSetup setup;
  setup.width = size.width;
  setup.height = size.height;
  setup.has_alpha = true;
  return std::make_unique<VideoWriter>(path, setup);
}

// Every frame of `path`, read into frames laid out as the renderer's pools lay
// them out (room after every row) or tightly packed.
std::vector<HostFrame> ReadFrames(const std::string& path, bool room_after_rows) {
  VideoReader reader(path, ReaderOptions{});
  const int32_t width = reader.info().width;
  std::vector<HostFrame> frames;
  for (;;) {
    HostFrame frame(width, reader.info().height, room_after_rows ? ScalerRowBytes(width) : 0);
    if (!reader.ReadFrame(&frame)) break;
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::string SizeName(Size size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

TEST(FrameIoTest, LosslessOutputsKeepEveryByteAtAnySize) {
  for (const Size size : kSizes) {
    const std::vector<HostFrame> frames = {EveryValueFrame(size.width, size.height, 0),
                                           EveryValueFrame(size.width, size.height, 1),
                                           Opaque(EveryValueFrame(size.width, size.height, 2))};
    for (const char* output : kLosslessOutputs) {
      SCOPED_TRACE(SizeName(size) + " " + output);
      ScratchFolder folder;
      const std::string path = folder / output;
      std::unique_ptr<FrameWriter> writer = MakeWriter(path, size);
      for (size_t i = 0; i < frames.size(); ++i) writer->WriteFrame(frames[i], static_cast<int64_t>(i));
      writer->Finish();
      writer.reset();
      EXPECT_EQ(CompareClips(frames, ReadFrames(path, false)), "") << "packed frames";
      EXPECT_EQ(CompareClips(frames, ReadFrames(path, true)), "") << "frames with room";
    }
  }
}

// A lossless file without its alpha plane (a farm's intermediate for frames
// without alpha): the colours stay exact and the file reads back as opaque.
TEST(FrameIoTest, LosslessVideoWithoutAlphaPlaneKeepsEveryColour) {
  SilenceFfmpegLog();
  for (const Size size : kSizes) {
    SCOPED_TRACE(SizeName(size));
    const std::vector<HostFrame> frames = {Opaque(EveryValueFrame(size.width, size.height, 5)),
                                           Opaque(EveryValueFrame(size.width, size.height, 6))};
    ScratchFolder folder;
    const std::string path = folder / "out.mkv";
    VideoWriterSetup setup;
    setup.width = size.width;
    setup.height = size.height;
    setup.lossless_alpha_plane = false;
    VideoWriter writer(path, setup);
    for (size_t i = 0; i < frames.size(); ++i) writer.WriteFrame(frames[i], static_cast<int64_t>(i));
    writer.Finish();
    EXPECT_FALSE(VideoReader(path, ReaderOptions{}).info().has_alpha);
    EXPECT_EQ(CompareClips(frames, ReadFrames(path, true)), "");
  }
}

TEST(FrameIoTest, ATakenFrameMayBeOverwrittenBeforeItIsEncoded) {
  const Size size{37, 23};
  const std::vector<HostFrame> frames = {EveryValueFrame(size.width, size.height, 3),
                                         EveryValueFrame(size.width, size.height, 4)};
  for (const char* output : kLosslessOutputs) {
    SCOPED_TRACE(output);
    ScratchFolder folder;
    const std::string path = folder / output;
    std::unique_ptr<FrameWriter> writer = MakeWriter(path, size);
    HostFrame shared(size.width, size.height);  // one buffer, as the render hands it over
    for (size_t i = 0; i < frames.size(); ++i) {
      shared = frames[i];
      writer->Take(shared, static_cast<int64_t>(i));
      shared.Fill(PF_Pixel{1, 2, 3, 4});  // the render starts on the next frame
      writer->EncodeTaken();
    }
    writer->Finish();
    writer.reset();
    EXPECT_EQ(CompareClips(frames, ReadFrames(path, false)), "");
  }
}

TEST(FrameIoTest, FramesWithAndWithoutRoomAfterTheirRowsReadAlike) {
  // Lossy and planar sources too: H.264 4:2:0 (even size) and 4:4:4 (odd size).
  const Size sizes[] = {{38, 24}, {37, 23}, {1, 1}};
  for (const Size size : sizes) {
    for (const char* output : {"clip.mp4", "clip.mkv", "clip_%03d.png"}) {
      SCOPED_TRACE(SizeName(size) + " " + output);
      ScratchFolder folder;
      const std::string path = folder / output;
      std::unique_ptr<FrameWriter> writer = MakeWriter(path, size);
      for (int i = 0; i < 3; ++i) {
        writer->WriteFrame(PatternFrame(size.width, size.height, 1.5f * i, 0.5f * i, true), i);
      }
      writer->Finish();
      writer.reset();
      const std::vector<HostFrame> packed = ReadFrames(path, false);
      ASSERT_EQ(packed.size(), 3u);
      EXPECT_EQ(CompareClips(packed, ReadFrames(path, true)), "");
    }
  }
}

// Smooth colours with a fine grain of brightness over them (2 x 2 specks that
// move one speck a frame): detail that 4:2:0 video keeps, and that a starved bit
// rate cannot.
HostFrame GrainyFrame(int32_t width, int32_t height, int seed) {
  HostFrame frame(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint32_t state = static_cast<uint32_t>((y / 2) * 7919 + (x / 2 + seed)) * 2654435761u;
      state ^= state >> 15;
      const int grain = static_cast<int>(state % 33) - 16;
      const auto level = [grain](int value) { return static_cast<uint8_t>(std::clamp(value + grain, 0, 255)); };
      frame.at(x, y) = PF_Pixel{255, level(60 + 120 * x / width), level(80 + 100 * y / height),
                                level(150 - 60 * x / width)};
    }
  }
  return frame;
}

// What Psnr gives for identical clips.
constexpr double kIdentical = 99.0;

// Peak signal-to-noise ratio in dB over the colour channels of two clips.
double Psnr(const std::vector<HostFrame>& expected, const std::vector<HostFrame>& actual) {
  double squares = 0.0;
  size_t samples = 0;
  for (size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
    for (int32_t y = 0; y < expected[i].height(); ++y) {
      for (int32_t x = 0; x < expected[i].width(); ++x) {
        const PF_Pixel& a = expected[i].at(x, y);
        const PF_Pixel& b = actual[i].at(x, y);
        for (const int difference : {a.red - b.red, a.green - b.green, a.blue - b.blue}) {
          squares += static_cast<double>(difference) * difference;
          ++samples;
        }
      }
    }
  }
  if (squares == 0.0) return kIdentical;
  return 10.0 * std::log10(255.0 * 255.0 * samples / squares);
}

TEST(FrameIoTest, EveryVideoKindIsWrittenAtTheQualityItsDocumentationStates) {
  // A grainy 640 x 360 clip against what each kind keeps of it (measured: H.264
  // at CRF 18 44.8 dB, VP9 at CRF 18 46.6 dB, MPEG-4 Part 2 at quantiser 2 34.8
  // dB); the lossless kinds keep every byte.
  const struct {
    const char* extension;
    double least_psnr;
  } kinds[] = {{"mp4", 42.0}, {"m4v", 42.0}, {"mov", 42.0}, {"mkv", kIdentical}, {"avi", 33.0}, {"webm", 42.0}};
  const Size size{640, 360};
  std::vector<HostFrame> frames;
  for (int i = 0; i < 3; ++i) frames.push_back(GrainyFrame(size.width, size.height, i));
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.extension);
    ASSERT_NE(FindVideoKind(kind.extension), nullptr);
    ScratchFolder folder;
    const std::string path = folder / (std::string("clip.") + kind.extension);
    VideoWriterSetup setup;
    setup.width = size.width;
    setup.height = size.height;
    VideoWriter writer(path, setup);
    for (size_t i = 0; i < frames.size(); ++i) writer.WriteFrame(frames[i], static_cast<int64_t>(i));
    writer.Finish();
    const std::vector<HostFrame> read = ReadFrames(path, true);
    ASSERT_EQ(read.size(), frames.size());
    const double psnr = Psnr(frames, read);
    EXPECT_GE(psnr, kind.least_psnr);
  }
}

TEST(FrameIoTest, AnUnknownOutputKindIsRefusedWithEveryKindNamed) {
  for (const char* name : {"clip.flv", "clip.ts", "clip.gif", "clip"}) {
    SCOPED_TRACE(name);
    ScratchFolder folder;
    VideoWriterSetup setup;
    setup.width = 16;
    setup.height = 16;
    try {
      VideoWriter writer(folder / name, setup);
      ADD_FAILURE() << "accepted";
    } catch (const CliError& error) {
      EXPECT_EQ(error.exit_status(), kExitUsage);
      EXPECT_NE(std::string(error.what()).find(WritableVideoExtensions()), std::string::npos)
          << error.what();
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "left a file";
  }
  EXPECT_EQ(WritableVideoExtensions(), ".mp4, .m4v, .mov, .mkv, .avi or .webm");
}

}  // namespace
