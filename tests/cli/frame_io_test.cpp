// Frames through the writers and back through the reader, byte for byte: every
// alpha and colour value, sizes that leave the scaler part-filled vectors and few
// rows, frames with and without room after their rows, and writers handed a frame
// that is overwritten as soon as they have taken it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/media/ffmpeg_util.h"
#include "cli/media/scaler_picture.h"
#include "cli/media/sequence_pattern.h"
#include "cli/media/sequence_writer.h"
#include "cli/media/video_reader.h"
#include "cli/media/video_writer.h"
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

}  // namespace
