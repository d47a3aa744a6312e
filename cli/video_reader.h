// Reads a video file or a numbered image sequence with FFmpeg's libraries and
// turns every decoded frame into a host frame. Decoded sizes are outside input: a
// clip larger than kMaxFrameSide on a side is refused, and a frame whose size
// differs from the first one is scaled to it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/frame_source.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;
class ScalerPicture;

constexpr int32_t kMaxFrameSide = 16384;

// Frame rate for an image-sequence input, and how many frames to pass over at the
// start (a sequence opens at that frame directly; a video decodes and drops them).
struct ReaderOptions {
  FrameRate sequence_rate;
  int64_t skip_frames = 0;
};

class VideoReader : public FrameSource {
 public:
  // Opens `path`: an image sequence when it is a frame-number pattern with no file
  // of that exact name, else a media file. Throws CliError (status 1) for a
  // missing, unreadable or non-video input.
  VideoReader(const std::string& path, const ReaderOptions& options);
  ~VideoReader() override;

  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;

  const StreamInfo& info() const override { return info_; }
  int64_t next_index() const override { return next_index_; }
  bool DecodeAhead() override;
  bool ReadFrame(HostFrame* frame) override;

  // The input's audio streams, which a writer may copy.
  std::vector<const AVStream*> AudioStreams() const;
  // Receives every packet of an audio stream as it is read (on the reading
  // thread). The packet is the reader's; the sink copies what it keeps.
  // Packets read before the sink was set (while the first frame was decoded) are
  // handed to it here.
  void SetAudioSink(std::function<void(const AVPacket&)> sink);
  // After the last frame needed: reads on to the sink the audio that goes with the
  // frames read, until a packet at or after `seconds` (input time) or the end.
  void ReadAudioUntil(double seconds);
  // Damaged video packets passed over so far.
  int64_t damaged_packets() const { return damaged_packets_; }
  // Start time of the whole input in seconds (the container's), for aligning audio.
  double StartSeconds() const;

 private:
  void Release();
  void OpenInput(const ReaderOptions& options);
  void OpenDecoder();
  void ReadStreamInfo(const ReaderOptions& options);
  bool ReceiveFrame();
  void FeedDecoder();
  void ConvertFrame(HostFrame& destination);

  std::string path_;
  StreamInfo info_;
  int64_t next_index_ = 0;
  int64_t skip_left_ = 0;
  bool sequence_ = false;
  bool flushing_ = false;
  bool pending_ = false;  // decoded_ holds a frame not yet delivered
  int64_t damaged_packets_ = 0;

  AVFormatContext* format_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVFrame* decoded_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  std::unique_ptr<ScalerPicture> converted_;  // for frames without room after their rows
  int video_stream_ = -1;
  int scaler_key_[5] = {-1, -1, -1, -1, -1};  // source format, width, height, colour space, range
  std::function<void(const AVPacket&)> audio_sink_;
  std::vector<AVPacket*> early_audio_;  // read before there was a sink
};
