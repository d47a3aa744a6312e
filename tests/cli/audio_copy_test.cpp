// Audio streams of a video input are copied into the output unchanged: all of
// them for a full render, the stretch of the range for a range render.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/cli/cli_test_support.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

constexpr int kWidth = 48;
constexpr int kHeight = 32;
constexpr int kVideoFrames = 5;             // 25 frames a second: 0.2 s
constexpr int kSampleRate = 48000;
constexpr int kSamplesPerPacket = 960;      // 20 ms
constexpr int kAudioPackets = 10;           // 0.2 s

// A NUT file with raw RGB video and 16-bit PCM audio, packets made by hand
// (no encoder needed). Each audio packet's samples hold its own number.
void WriteAudioVideoFile(const std::string& path) {
  // The muxer needs a fixed order: streams described, file opened, header, packets, trailer,
  // close. A failing ASSERT returns from this function only, so the caller must check the file
  // itself.
  AVFormatContext* container = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&container, nullptr, "nut", path.c_str()), 0);
  AVStream* video = avformat_new_stream(container, nullptr);
  video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  video->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
  // No encoder fills in the stream parameters, so the tag states the raw layout: RGB at 24 bits a
  // pixel.
  video->codecpar->codec_tag = MKTAG('R', 'G', 'B', 24);
  video->codecpar->format = AV_PIX_FMT_RGB24;
  video->codecpar->width = kWidth;
  video->codecpar->height = kHeight;
  video->time_base = AVRational{1, 25};
  video->avg_frame_rate = AVRational{25, 1};
  AVStream* audio = avformat_new_stream(container, nullptr);
  audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  audio->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
  audio->codecpar->sample_rate = kSampleRate;
  av_channel_layout_default(&audio->codecpar->ch_layout, 1);
  audio->codecpar->format = AV_SAMPLE_FMT_S16;
  audio->time_base = AVRational{1, kSampleRate};
  ASSERT_GE(avio_open(&container->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
  // Writing the header may replace the time bases requested above. Timestamps are therefore
  // rescaled to each stream's time_base as it stands afterwards, instead of being written as plain
  // frame or sample counts.
  ASSERT_GE(avformat_write_header(container, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  for (int i = 0; i < kVideoFrames; ++i) {
    // Rows are packed without padding: 48 * 32 * 3 = 4608 bytes.
    ASSERT_GE(av_new_packet(packet, kWidth * kHeight * 3), 0);
    const HostFrame frame = PatternFrame(kWidth, kHeight, 2.0f * i, 0.0f, false);
    // One index walks the frame row by row: p = 50 is x = 2, y = 1, stored from byte 150. Alpha is
    // dropped because RGB24 has no place for it.
    for (int p = 0; p < kWidth * kHeight; ++p) {
      const PF_Pixel& pixel = frame.at(p % kWidth, p / kWidth);
      packet->data[3 * p] = pixel.red;
      packet->data[3 * p + 1] = pixel.green;
      packet->data[3 * p + 2] = pixel.blue;
    }
    packet->stream_index = video->index;
    packet->pts = packet->dts = av_rescale_q(i, AVRational{1, 25}, video->time_base);
    packet->flags |= AV_PKT_FLAG_KEY;
    // The call takes over the packet's data and leaves the packet blank, so the same AVPacket can
    // be filled again on the next pass. It also orders packets by time across streams, which lets
    // all the video be handed over before the audio.
    ASSERT_GE(av_interleaved_write_frame(container, packet), 0);
  }
  for (int i = 0; i < kAudioPackets; ++i) {
    // A mono 16-bit sample takes two bytes, so each packet holds 1920.
    ASSERT_GE(av_new_packet(packet, kSamplesPerPacket * 2), 0);
    // Every byte gets the packet's number, counted from 1, so reading one byte is enough to
    // identify the packet later.
    std::memset(packet->data, i + 1, packet->size);
    packet->stream_index = audio->index;
    packet->pts = packet->dts =
        av_rescale_q(static_cast<int64_t>(i) * kSamplesPerPacket, AVRational{1, kSampleRate},
                     audio->time_base);
    packet->duration = av_rescale_q(kSamplesPerPacket, AVRational{1, kSampleRate}, audio->time_base);
    packet->flags |= AV_PKT_FLAG_KEY;
    ASSERT_GE(av_interleaved_write_frame(container, packet), 0);
  }
  av_packet_free(&packet);
  // The trailer call flushes packets still held for interleaving, so it must come before the file
  // is closed.
  ASSERT_GE(av_write_trailer(container), 0);
  avio_closep(&container->pb);
  avformat_free_context(container);
}

// The first byte of every audio packet of a file, in order.
std::vector<int> AudioPacketMarks(const std::string& path) {
  AVFormatContext* container = nullptr;
  std::vector<int> marks;
  // A file that can't be opened gives an empty list, which the tests see as a mismatch.
  if (avformat_open_input(&container, path.c_str(), nullptr, nullptr) < 0) return marks;
  avformat_find_stream_info(container, nullptr);
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(container, packet) >= 0) {
    if (container->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
        packet->size > 0) {
      marks.push_back(packet->data[0]);
    }
    // av_read_frame hands over a new reference each time; without this release every packet's data
    // would leak, video packets included.
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&container);
  return marks;
}

TEST(AudioCopyTest, FullRenderCopiesEveryPacketAndARangeItsOwnStretch) {
  ScratchFolder folder;
  const std::string input = folder / "av.nut";
  WriteAudioVideoFile(input);
  // This confirms that the input was written completely, since a failed ASSERT inside the writer
  // does not stop this test.
  ASSERT_EQ(AudioPacketMarks(input), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  const ToolRun full = RunTool({"--quiet", "--plugin", TAVRIN_PLUGIN_PATH, input, folder / "full.mkv"});
  ASSERT_EQ(full.exit_status, 0) << full.err;
  EXPECT_EQ(AudioPacketMarks(folder / "full.mkv"), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(ReadAllFrames(folder / "full.mkv").size(), static_cast<size_t>(kVideoFrames));

  // Frames 2 and 3 cover 0.08 s to 0.16 s: the packets starting at 80, 100, 120, 140 ms.
  const ToolRun part = RunTool({"--quiet", "--plugin", TAVRIN_PLUGIN_PATH, "--start", "2",
                                "--count", "2", input, folder / "part.mkv"});
  ASSERT_EQ(part.exit_status, 0) << part.err;
  // A packet's mark is its start / 20 ms + 1, so 80 ms is mark 5 and 140 ms is mark 8. Mark 9
  // starts at 160 ms, exactly where the range ends, and is left out.
  EXPECT_EQ(AudioPacketMarks(folder / "part.mkv"), (std::vector<int>{5, 6, 7, 8}));
}

}  // namespace
