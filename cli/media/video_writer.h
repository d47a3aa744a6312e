// Writes rendered frames into a video file with FFmpeg's libraries, the container
// and codec chosen from the extension (see video_kinds.h for the kinds and their
// quality).
// Audio streams of the input are copied unchanged where the container takes them.
// The file is written under a temporary name, made new by this program and handed
// to FFmpeg already open (FFmpeg opens no file by name), and renamed by Finish().
// Path "-" is standard output: written straight to it, in a container that needs
// no seeking (--format), since a pipe has no temporary to rename.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/base/cli_options.h"
#include "cli/media/av_handles.h"
#include "cli/media/descriptor_io.h"
#include "cli/media/frame_writer.h"
#include "cli/output/atomic_output.h"

class ScalerPicture;
struct VideoKind;

struct VideoWriterSetup {
  int32_t width = 0;
  int32_t height = 0;
  bool has_alpha = false;
  // A lossless encoder (Ut Video, FFV1) keeps an alpha plane, every byte of the
  // rendered frame; false: only the colour planes (for frames without alpha).
  bool lossless_alpha_plane = true;
  FrameRate rate;
  // Input audio streams to copy, and the stretch of input time they cover:
  // packets from audio_start_seconds on (moved to time 0) until audio_end_seconds.
  // A render from the first frame keeps the packets before the start too (encoder
  // priming, which players skip).
  std::vector<const AVStream*> audio;
  double audio_start_seconds = 0.0;
  double audio_end_seconds = 1e300;
  bool audio_from_beginning = true;
  // Threads an encoder may use where its packets do not depend on the count
  // (H.264 keeps its own fixed count: x264's output changes with its thread count).
  int threads = 1;
  // The container of a video written to standard output (path "-"), as
  // --format names it (video_kinds.h); empty: nut.
  std::string stream_format;
  // Deep frames (their companions) written by the kind's deep encoder
  // (VideoKindKeepsDepth): FFV1 at 16 bits, ProRes 4444 at 10.
  bool deep = false;
};

// True when `path` names a video file of a kind written here (and is no pattern).
bool IsVideoFilePath(const std::string& path);
// Throws CliError (status 2) unless IsVideoFilePath.
void CheckVideoFilePath(const std::string& path);

class VideoWriter : public FrameWriter {
 public:
  // Opens the temporary file and the encoder. Throws CliError: status 2 for an
  // unknown file type, 1 when the file cannot be written.
  VideoWriter(const std::string& path, const VideoWriterSetup& setup);
  ~VideoWriter() override;

  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  void Take(const HostFrame& frame, int64_t frame_number) override;
  void TakeMedia(const MediaFrame& frame, int64_t frame_number) override;
  void EncodeTaken() override;
  void WriteAudio(const AVPacket& packet) override;
  void Finish() override;

  // What the user should know about the choices made (encoder fallbacks, audio
  // that the container cannot take).
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  void OpenContainer();
  void OpenStreamContainer();
  void OpenVideoEncoder();
  void AddAudioStreams();
  void StartFile();
  void SendToEncoder(const AVFrame* frame);
  // The scaler from `source` into the encoder's pictures, BT.709 for YUV.
  SwsContextPtr ScalerFrom(AVPixelFormat source) const;
  bool to_stream() const { return file_ == nullptr; }
  const VideoKind& Kind() const;

  std::string path_;
  std::string shown_;  // the output as messages name it
  VideoWriterSetup setup_;
  std::unique_ptr<AtomicOutputFile> file_;  // null for standard output
  std::unique_ptr<DescriptorOutput> output_;  // the temporary's, once made
  std::vector<std::string> notes_;
  std::string encoder_name_;
  bool started_ = false;
  bool finished_ = false;
  int64_t frames_written_ = 0;
  bool taken_ = false;  // frame_ holds a frame not yet encoded

  AvOutputContextPtr container_;
  AvCodecContextPtr encoder_;
  AVStream* video_stream_ = nullptr;  // the container's
  AvFramePtr frame_;
  AvPacketPtr packet_;
  SwsContextPtr scaler_;
  std::unique_ptr<ScalerPicture> tail_;  // the last rows of a rendered frame, padded for the scaler
  // Deep frames for an encoder whose pictures are not filled from them directly
  // (ProRes' 10-bit YUV): the frame at 16 bits, then the scaler.
  std::unique_ptr<ScalerPicture> deep_picture_;
  SwsContextPtr deep_scaler_;
  // Output stream index for each input stream index (-1: not copied), and the
  // input time base of each copied stream.
  std::vector<int> audio_map_;
  std::vector<const AVStream*> audio_inputs_;
};
