// Reads a video file or a numbered image sequence with FFmpeg's libraries and
// turns every decoded frame into a host frame. Decoded sizes are outside input: a
// clip larger than kMaxFrameSide on a side is refused; a sequence frame whose
// size differs from the first one is refused, a video frame is scaled to it (and
// counted). A video is delivered at its constant frame rate, each frame in the
// place its timestamp gives it: a gap in the timestamps is filled by repeating the
// frame before it, a frame that falls on a place already taken is left out. A PNG
// sequence is read with the program's own PNG reader (cli/media/png_decoder.h),
// which hands the files it does not read to FFmpeg's decoder.
//
// The reader's jobs each have a file: video_reader.cpp opens the input,
// video_reader_seek.cpp seeks to a range's start, video_reader_decode.cpp decodes
// and converts the frames, video_reader_png.cpp is the PNG sequence's own path,
// and video_reader_audio.cpp hands on the audio.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/media/av_handles.h"
#include "cli/media/frame_source.h"

class PngDecoder;
class ScalerPicture;

constexpr int32_t kMaxFrameSide = 16384;

// Frame rate for an image-sequence input, how many frames to pass over at the
// start (a sequence opens at that frame directly; a video seeks to the key frame
// before it and decodes and drops the frames from there), and the threads that
// decoding and the conversion into host pixels may use (1: the reading thread
// alone). `own_png_reader` off leaves PNG sequences to FFmpeg's decoder alone (the
// plain path the own reader is compared with).
struct ReaderOptions {
  FrameRate sequence_rate;
  int64_t skip_frames = 0;
  int threads = 1;
  bool own_png_reader = true;
  // Only the frames' timing is wanted (to count them): a video decodes on frame
  // threads and leaves out its loop filter, which changes pixels but no
  // timestamps.
  bool timing_only = false;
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
  bool ReadMediaFrame(MediaFrame* frame) override;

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
  // Frames repeated to fill gaps in the timestamps, and frames left out because
  // their place was taken, so far.
  int64_t repeated_frames() const { return repeated_frames_; }
  int64_t dropped_frames() const { return dropped_frames_; }
  // Video frames of another size than the first, scaled to it, so far.
  int64_t scaled_frames() const { return scaled_frames_; }
  // Start time of the whole input in seconds (the container's), for aligning audio.
  double StartSeconds() const;
  // Why the frames to pass over were decoded from the start instead of from a key
  // frame near them; empty when they were not, or when no seek was needed.
  const std::string& seek_note() const { return seek_note_; }
  // Frames of a PNG sequence that the program's own reader decoded so far.
  int64_t own_png_frames() const { return own_png_frames_; }

 private:
  void OpenInput(const ReaderOptions& options);
  void OpenStandardInput(const ReaderOptions& options);
  void OpenFormat(const std::string& url, const AVInputFormat* forced_format, AvOptions& settings);
  void OpenDecoder(const ReaderOptions& options);
  void ReadStreamInfo(const ReaderOptions& options);
  int ReadPacket();
  bool ReceiveFrame();
  bool ReceivePngFile();
  bool DecodeWithFallback(AVPacket& packet);
  void FeedDecoder();
  void KeepAudio();
  void SeekBefore(int64_t target);
  bool SeekToKeyFrame(int64_t place, int64_t& key_place);
  bool SkipAfterSeek();
  void DecodeFromStart(const std::string& why);
  void ResetDecodingState();
  int64_t PlaceOf(const AVFrame& frame) const;
  int64_t PlaceOfTimestamp(int64_t timestamp) const;
  void PassPlace();
  bool CheckFrameSize(int width, int height, const HostFrame& destination) const;
  void ConvertFrame(const AVFrame& frame, HostFrame& destination);
  void ConvertDeepFrame(const AVFrame& frame, MediaFrame& destination);
  // The scaler from `frame` to `target` at the clip's size, made again when the
  // frame's format, size or colour tags change (`key` holds them).
  SwsContext* ScalerFor(const AVFrame& frame, AVPixelFormat target, SwsContextPtr& scaler,
                        int (&key)[5]);
  [[noreturn]] void ThrowDecodeError(int code) const;

  std::string path_;
  ReaderOptions options_;
  int threads_ = 1;
  StreamInfo info_;
  int64_t next_index_ = 0;
  int64_t skip_left_ = 0;
  bool sequence_ = false;
  int64_t sequence_files_left_ = 0;  // files of a sequence not read yet
  bool flushing_ = false;
  bool pending_ = false;  // decoded_ holds a frame not yet delivered
  bool repeat_held_ = false;  // the next place is a gap: held_ is delivered again
  bool has_held_ = false;
  int64_t first_timestamp_ = 0;  // of the first frame, in the stream's time base
  bool timed_ = false;           // frames are placed by their timestamps
  int64_t damaged_packets_ = 0;
  int64_t repeated_frames_ = 0;
  int64_t dropped_frames_ = 0;
  int64_t scaled_frames_ = 0;
  // After a seek: the key frame's timestamp. Frames before it in time that come
  // after it in decoding order (an open group of pictures) are left out.
  int64_t key_timestamp_ = 0;
  std::string seek_note_;
  int64_t own_png_frames_ = 0;

  AvInputContextPtr format_;
  AvCodecContextPtr decoder_;
  // A PNG sequence's own reader; null for every other input, and once the first
  // file has gone to FFmpeg's decoder (the whole sequence then does).
  std::unique_ptr<PngDecoder> png_;
  AvCodecContextPtr fallback_;  // one file at a time, for the files png_ leaves to FFmpeg
  AvPacketPtr png_file_;          // the file whose chunks png_ read last
  bool own_png_pending_ = false;  // the pending frame is png_file_, not decoded_
  AvFramePtr decoded_;
  AvFramePtr held_;  // the frame delivered last, for filling a gap
  AvPacketPtr packet_;
  SwsContextPtr scaler_;
  std::unique_ptr<ScalerPicture> converted_;  // for frames without room after their rows
  // The deep route's scaler, for the formats DeepFromPicture does not read, and
  // its 16-bit picture.
  SwsContextPtr deep_scaler_;
  int deep_scaler_key_[5] = {-1, -1, -1, -1, -1};
  std::unique_ptr<ScalerPicture> deep_converted_;
  int video_stream_ = -1;
  int scaler_key_[5] = {-1, -1, -1, -1, -1};  // source format, width, height, colour space, range
  std::function<void(const AVPacket&)> audio_sink_;
  std::vector<AvPacketPtr> early_audio_;  // read before there was a sink
};
