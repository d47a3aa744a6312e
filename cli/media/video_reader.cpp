#include "cli/media/video_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "cli/base/cli_error.h"
#include "cli/media/ffmpeg_util.h"
#include "cli/media/png_decoder.h"
#include "cli/media/scaler_picture.h"
#include "cli/media/sequence_guess.h"
#include "cli/output/sequence_pattern.h"
#include "hostkit/shown_name.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// A folder given as INPUT: the pattern that reads the numbered images in it.
std::string FolderInputMessage(const std::string& folder) {
  const std::optional<std::string> pattern = SequencePatternInFolder(folder);
  if (pattern) {
    return ShownName(folder) +
           ": is a folder, not a video; to read its numbered images give the pattern " +
           ShownName(*pattern);
  }
  return ShownName(folder) +
         ": is a folder, not a video (for numbered images in it give a pattern such as " +
         ShownName((folder.back() == '/' ? folder : folder + "/") + "%04d.png") + ")";
}

// A video's decoding threads: enough to keep ahead of the effect. Slice threads
// only: frame threads would each hold frames in flight, and memory is kept small.
constexpr int kDecoderThreads = 2;
// An image sequence's frames decoded at once. Every file is a picture of its own,
// so FFmpeg's frame threads decode several files side by side and deliver them in
// order. Each costs about 10 MB at 1080p (its file and its picture); three read a
// 1080p PNG sequence at about 90 frames a second, well ahead of the effect.
constexpr int kMostSequenceFramesInFlight = 3;
// Seeks that land on a key frame after the target are tried again further back
// this many times before the frames are decoded from the start.
constexpr int kSeekAttempts = 4;
// A seek for a range of a video with audio aims this much earlier, so that the
// audio packets of the range's start, which a muxer may store before the video
// packets of the same time, are read too.
constexpr double kAudioSeekMarginSeconds = 1.0;

bool IsUsableSize(int width, int height) {
  return width >= 1 && height >= 1 && width <= kMaxFrameSide && height <= kMaxFrameSide;
}

std::string SizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// The YUV-to-RGB matrix that swscale should use for a frame.
int ColourMatrixOf(const AVFrame& frame) {
  switch (frame.colorspace) {
    case AVCOL_SPC_BT709:
      return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
      return SWS_CS_ITU601;
    case AVCOL_SPC_FCC:
      return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
      return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return SWS_CS_BT2020;
    default:
      // Untagged: what players assume, HD matrix from 720 lines up.
      return frame.height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  }
}

bool IsFullRange(const AVFrame& frame) {
  const AVPixelFormat format = static_cast<AVPixelFormat>(frame.format);
  return frame.color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
         format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
         format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

std::optional<FrameRate> StreamRate(AVFormatContext* format, AVStream* stream) {
  const AVRational guess = av_guess_frame_rate(format, stream, nullptr);
  if (guess.num <= 0 || guess.den <= 0) return std::nullopt;
  int num = 0;
  int den = 0;
  av_reduce(&num, &den, guess.num, guess.den, std::numeric_limits<int32_t>::max());
  if (num <= 0 || den <= 0) return std::nullopt;
  const FrameRate rate{static_cast<uint32_t>(num), den};
  if (rate.FramesPerSecond() > 1000.0) return std::nullopt;
  return rate;
}

}  // namespace

// Every FFmpeg object is owned by a member, so a constructor that throws frees
// what it made.
VideoReader::VideoReader(const std::string& path, const ReaderOptions& options)
    : path_(path), options_(options), threads_(std::max(options.threads, 1)) {
  OpenInput(options);
  OpenDecoder(options);
  decoded_ = NewAvFrame();
  held_ = NewAvFrame();
  packet_ = NewAvPacket();
  ReadStreamInfo(options);
  if (!sequence_ && timed_ && skip_left_ > 0) SeekBefore(skip_left_);
}

VideoReader::~VideoReader() = default;

void VideoReader::OpenInput(const ReaderOptions& options) {
  struct stat status;
  const bool exists = stat(path_.c_str(), &status) == 0;
  const int stat_error = errno;
  const std::optional<SequencePattern> pattern =
      exists ? std::nullopt : ParseSequencePattern(path_);
  AvOptions settings;
  const AVInputFormat* forced_format = nullptr;
  if (pattern) {
    sequence_ = true;
    const std::optional<int64_t> lowest = LowestFrameNumber(*pattern);
    if (!lowest) throw CliError(ShownName(path_) + ": no image files match this pattern");
    const int64_t count =
        CountConsecutiveFrames(*pattern, *lowest, std::numeric_limits<int32_t>::max());
    info_.is_sequence = true;
    info_.first_frame_number = *lowest;
    info_.frame_count = count;
    info_.files_after_gap = FramesAfter(*pattern, *lowest + count);
    const int64_t open_at = options.skip_frames < count ? options.skip_frames : 0;
    sequence_files_left_ = count - open_at;
    next_index_ = open_at;
    skip_left_ = options.skip_frames - open_at;
    forced_format = av_find_input_format("image2");
    if (forced_format == nullptr) throw CliError("this FFmpeg cannot read image sequences");
    av_dict_set_int(settings.address(), "start_number", *lowest + open_at, 0);
    av_dict_set(settings.address(), "pattern_type", "sequence", 0);
    const FrameRate rate = options.sequence_rate;
    av_dict_set(settings.address(), "framerate",
                (std::to_string(rate.time_scale) + "/" + std::to_string(rate.time_step)).c_str(),
                0);
  } else {
    if (!exists) throw CliError(ShownName(path_) + ": " + std::strerror(stat_error));
    if (S_ISDIR(status.st_mode)) throw CliError(FolderInputMessage(path_));
    skip_left_ = options.skip_frames;
  }
  // The interrupt callback is in place before the open, which may wait on a FIFO.
  AVFormatContext* opened_context = avformat_alloc_context();
  if (opened_context == nullptr) throw CliError("out of memory");
  opened_context->interrupt_callback = StopInterruptCallback();
  const int opened =
      avformat_open_input(&opened_context, path_.c_str(), forced_format, settings.address());
  format_.reset(opened_context);
  if (opened < 0) {
    if (opened == AVERROR_INVALIDDATA) {
      throw CliError(ShownName(path_) + ": not a video or image that FFmpeg can read");
    }
    throw CliError("cannot read " + ShownName(path_) + ": " + AvErrorText(opened));
  }
  // A PNG sequence's files say everything about themselves, so it is not probed
  // (probing decodes the first file with FFmpeg's decoder, before the own reader
  // decodes it again).
  const bool png_files = sequence_ && format_->nb_streams == 1 &&
                         format_->streams[0]->codecpar->codec_id == AV_CODEC_ID_PNG;
  if (png_files && options.own_png_reader) return;
  const int probed = avformat_find_stream_info(format_.get(), nullptr);
  if (probed < 0) throw CliError("cannot read " + ShownName(path_) + ": " + AvErrorText(probed));
}

void VideoReader::OpenDecoder(const ReaderOptions& options) {
  const AVCodec* codec = nullptr;
  video_stream_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (video_stream_ == AVERROR_DECODER_NOT_FOUND) {
    throw CliError(ShownName(path_) + ": FFmpeg has no decoder for its video");
  }
  if (video_stream_ < 0 || codec == nullptr) throw CliError(ShownName(path_) + ": has no video stream");
  decoder_.reset(avcodec_alloc_context3(codec));
  if (decoder_ == nullptr) throw CliError("out of memory");
  const int copied =
      avcodec_parameters_to_context(decoder_.get(), format_->streams[video_stream_]->codecpar);
  if (copied < 0) throw CliError("cannot read " + ShownName(path_) + ": " + AvErrorText(copied));
  if (sequence_) {
    // A decoder without frame threads may still split each picture into slices.
    decoder_->thread_count = std::min(threads_, kMostSequenceFramesInFlight);
    decoder_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  } else if (options.timing_only) {
    decoder_->thread_count = threads_;
    decoder_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    decoder_->skip_loop_filter = AVDISCARD_ALL;
  } else {
    decoder_->thread_count = std::min(threads_, kDecoderThreads);
    decoder_->thread_type = FF_THREAD_SLICE;
  }
  const int opened = avcodec_open2(decoder_.get(), codec, nullptr);
  if (opened < 0) throw CliError("cannot decode " + ShownName(path_) + ": " + AvErrorText(opened));
  if (sequence_ && codec->id == AV_CODEC_ID_PNG && options.own_png_reader) {
    png_ = std::make_unique<PngDecoder>();
    png_file_ = NewAvPacket();
  }
}

// The size and kind of the clip come from its first decoded frame, which then
// waits to be delivered.
void VideoReader::ReadStreamInfo(const ReaderOptions& options) {
  if (!ReceiveFrame()) throw CliError(ShownName(path_) + ": contains no video frames");
  pending_ = true;
  if (!own_png_pending_ && !IsUsableSize(decoded_->width, decoded_->height)) {
    throw CliError(ShownName(path_) + ": frame size " + SizeText(decoded_->width, decoded_->height) +
                   " is not supported (1 to " + std::to_string(kMaxFrameSide) + " a side)");
  }
  info_.width = own_png_pending_ ? png_->width() : decoded_->width;
  info_.height = own_png_pending_ ? png_->height() : decoded_->height;
  info_.has_alpha = own_png_pending_
                        ? png_->has_alpha()
                        : PixelFormatHasAlpha(static_cast<AVPixelFormat>(decoded_->format));
  if (sequence_) {
    info_.rate = options.sequence_rate;
    return;
  }
  AVStream* stream = format_->streams[video_stream_];
  const std::optional<FrameRate> rate = StreamRate(format_.get(), stream);
  info_.rate_from_stream = rate.has_value();
  info_.rate = rate ? *rate : options.sequence_rate;
  timed_ = decoded_->best_effort_timestamp != AV_NOPTS_VALUE;
  first_timestamp_ = decoded_->best_effort_timestamp;
  // Frames at the constant rate: a clip with gaps in its timestamps has more
  // places than frames stored, so its video stream's duration counts.
  const double stream_seconds =
      stream->duration > 0 ? static_cast<double>(stream->duration) * av_q2d(stream->time_base) : 0.0;
  const int64_t places = std::llround(stream_seconds * info_.rate.FramesPerSecond());
  if (stream->nb_frames > 0) {
    info_.frame_count = std::max<int64_t>(stream->nb_frames, places);
  } else if (places > 0) {
    info_.frame_count = places;
  } else if (format_->duration > 0) {
    const double seconds = static_cast<double>(format_->duration) / AV_TIME_BASE;
    info_.frame_count = static_cast<int64_t>(std::llround(seconds * info_.rate.FramesPerSecond()));
  }
}

// The place of a decoded frame in the constant-rate output: its timestamp in
// frame periods from the first frame, rounded. Frames without timestamps (and
// sequence frames) take the next place.
int64_t VideoReader::PlaceOf(const AVFrame& frame) const {
  if (!timed_) return next_index_;
  return PlaceOfTimestamp(frame.best_effort_timestamp);
}

int64_t VideoReader::PlaceOfTimestamp(int64_t timestamp) const {
  if (timestamp == AV_NOPTS_VALUE) return next_index_;
  const AVRational time_base = format_->streams[video_stream_]->time_base;
  const double periods = static_cast<double>(timestamp - first_timestamp_) *
                         av_q2d(time_base) * info_.rate.FramesPerSecond();
  if (!std::isfinite(periods) || std::fabs(periods) > 1e15) return next_index_;
  return static_cast<int64_t>(std::llround(periods));
}

// Seeks to a key frame before place `target` and decodes from it up to the
// target, so that a range late in a long clip does not decode every frame before
// it. Each step is checked, and the frames are decoded from the start instead
// when one fails: the key frame must lie before the target, and every frame
// from it on must take the place after the one before, as decoding from the
// start places them. Frames that come after the key frame in decoding order but
// before it in time (an open group of pictures) may refer to frames before the
// key frame and are left out; the key frame lies before the target, so none of
// them is needed.
void VideoReader::SeekBefore(int64_t target) {
  const int64_t margin =
      AudioStreams().empty()
          ? 0
          : static_cast<int64_t>(std::ceil(kAudioSeekMarginSeconds * info_.rate.FramesPerSecond()));
  int64_t aim = target - 1 - margin;
  // A range past the end of the clip (as its container tells) seeks near the end.
  if (info_.frame_count) aim = std::min(aim, *info_.frame_count);
  int64_t step = 1;
  bool sought = false;
  for (int attempt = 0; attempt < kSeekAttempts && aim > 0; ++attempt) {
    sought = true;
    int64_t key_place = 0;
    if (!SeekToKeyFrame(aim, key_place)) return DecodeFromStart("it gives no key frame to seek to");
    if (key_place < target) {
      next_index_ = key_place;
      skip_left_ = target - key_place;
      bool followed_on = false;
      try {
        followed_on = SkipAfterSeek();
      } catch (const CliError&) {
        followed_on = false;
      }
      if (!followed_on) {
        DecodeFromStart("its frames after a key frame do not follow on as from the start");
      }
      return;
    }
    step = std::max(key_place - aim + 1, 2 * step);
    aim -= step;
  }
  // The target lies in the first group of pictures: decoding from the start is
  // what a seek would do.
  if (sought) DecodeFromStart(aim > 0 ? "no key frame before the range was found" : "");
}

// Seeks to the key frame at or before place `place` and sends it to the decoder;
// false when the seek fails or lands on no key frame with a timestamp.
bool VideoReader::SeekToKeyFrame(int64_t place, int64_t& key_place) {
  const AVStream* stream = format_->streams[video_stream_];
  const AVRational frame_period{info_.rate.time_step, static_cast<int>(info_.rate.time_scale)};
  const int64_t offset = av_rescale_q(place, frame_period, stream->time_base);
  if (offset < 0 || first_timestamp_ > std::numeric_limits<int64_t>::max() - offset) return false;
  const int64_t timestamp = first_timestamp_ + offset;
  if (av_seek_frame(format_.get(), video_stream_, timestamp, AVSEEK_FLAG_BACKWARD) < 0) return false;
  avcodec_flush_buffers(decoder_.get());
  ResetDecodingState();
  for (;;) {
    if (av_read_frame(format_.get(), packet_.get()) < 0) return false;
    if (packet_->stream_index != video_stream_) {
      KeepAudio();
      continue;
    }
    const bool key = (packet_->flags & AV_PKT_FLAG_KEY) != 0 && packet_->pts != AV_NOPTS_VALUE;
    key_timestamp_ = packet_->pts;
    const int sent = key ? avcodec_send_packet(decoder_.get(), packet_.get()) : -1;
    av_packet_unref(packet_.get());
    if (!key || sent < 0) return false;
    key_place = PlaceOfTimestamp(key_timestamp_);
    return true;
  }
}

// Decodes and passes over the frames from the key frame up to the target; false
// when one of them does not take the place after the one before. A clip that ends
// before the target ends there as it would from the start.
bool VideoReader::SkipAfterSeek() {
  while (skip_left_ > 0) {
    if (!ReceiveFrame()) return true;
    const int64_t timestamp = decoded_->best_effort_timestamp;
    if (timestamp != AV_NOPTS_VALUE && timestamp < key_timestamp_) {
      av_frame_unref(decoded_.get());  // refers to frames before the key frame
      continue;
    }
    if (PlaceOf(*decoded_) != next_index_) return false;
    pending_ = true;
    PassPlace();
    --skip_left_;
  }
  return true;
}

// Opens the file again and decodes from its first frame; `why` (empty: nothing
// to tell) becomes the seek note.
void VideoReader::DecodeFromStart(const std::string& why) {
  if (!why.empty()) {
    seek_note_ = "cannot seek in " + ShownName(path_) + " (" + why +
                 "): the frames before the range were decoded from the start";
  }
  decoder_.reset();
  format_.reset();
  OpenInput(options_);
  OpenDecoder(options_);
  ResetDecodingState();
  next_index_ = 0;
  damaged_packets_ = repeated_frames_ = dropped_frames_ = scaled_frames_ = 0;
  if (!ReceiveFrame()) throw CliError(ShownName(path_) + ": contains no video frames");
  pending_ = true;
}

void VideoReader::ResetDecodingState() {
  flushing_ = false;
  pending_ = false;
  repeat_held_ = false;
  has_held_ = false;
  av_frame_unref(decoded_.get());
  av_frame_unref(held_.get());
  early_audio_.clear();
}

bool VideoReader::DecodeAhead() {
  for (;;) {
    if (!pending_) {
      if (!ReceiveFrame()) return false;
      pending_ = true;
    }
    const int64_t place = PlaceOf(*decoded_);
    if (has_held_ && place < next_index_) {
      // Its place was filled by the frame before: a constant rate has no room.
      pending_ = false;
      ++dropped_frames_;
      continue;
    }
    repeat_held_ = has_held_ && place > next_index_;
    if (skip_left_ == 0) return true;
    PassPlace();
    --skip_left_;
  }
}

// The next place is done with: a repeat of the held frame, or the pending frame,
// which becomes the held one.
void VideoReader::PassPlace() {
  if (repeat_held_) {
    ++repeated_frames_;
  } else {
    // Frames placed one after the other leave no gaps: nothing is kept for them.
    av_frame_unref(held_.get());
    if (timed_) {
      av_frame_move_ref(held_.get(), decoded_.get());
    } else {
      av_frame_unref(decoded_.get());
    }
    has_held_ = true;
    pending_ = false;
  }
  repeat_held_ = false;
  ++next_index_;
}

bool VideoReader::ReadFrame(HostFrame* frame) {
  if (!DecodeAhead()) return false;
  if (frame != nullptr && own_png_pending_) {
    CheckFrameSize(png_->width(), png_->height(), *frame);
    // Image data found damaged only now: the file is FFmpeg's after all.
    if (!png_->DecodeInto(frame->bytes(), frame->rowbytes())) {
      if (!DecodeWithFallback(*png_file_)) ThrowDecodeError(AVERROR_INVALIDDATA);
      own_png_pending_ = false;
      --own_png_frames_;
      ConvertFrame(*decoded_, *frame);
    }
  } else if (frame != nullptr) {
    ConvertFrame(repeat_held_ ? *held_ : *decoded_, *frame);
  }
  PassPlace();
  return true;
}

// The next packet of the input, as av_read_frame gives it. A sequence ends after
// the files it counted: FFmpeg's image2 reader finds its last file by leaps, so
// past a missing file it may look for more and fail on the gap.
int VideoReader::ReadPacket() {
  if (sequence_ && sequence_files_left_ <= 0) return AVERROR_EOF;
  const int read = av_read_frame(format_.get(), packet_.get());
  if (read == 0 && sequence_ && packet_->stream_index == video_stream_) --sequence_files_left_;
  return read;
}

bool VideoReader::ReceiveFrame() {
  if (png_) return ReceivePngFile();
  for (;;) {
    const int received = avcodec_receive_frame(decoder_.get(), decoded_.get());
    if (received == 0) return true;
    if (received == AVERROR_EOF) return false;
    if (received != AVERROR(EAGAIN)) ThrowDecodeError(received);
    if (flushing_) return false;
    FeedDecoder();
  }
}

// Every video packet of an image sequence is one whole file: its chunks are read
// here, and it is decoded straight into its host frame by ReadFrame.
bool VideoReader::ReceivePngFile() {
  for (;;) {
    const int read = ReadPacket();
    if (read == AVERROR_EOF) return false;
    if (read < 0) throw CliError("cannot read " + ShownName(path_) + ": " + AvErrorText(read));
    if (packet_->stream_index != video_stream_) {
      av_packet_unref(packet_.get());
      continue;
    }
    own_png_pending_ = png_->ReadChunks(packet_->data, static_cast<size_t>(packet_->size));
    if (own_png_pending_) {
      av_packet_unref(png_file_.get());
      av_packet_move_ref(png_file_.get(), packet_.get());
      ++own_png_frames_;
      return true;
    }
    if (own_png_frames_ == 0) {
      // The first file is of a kind FFmpeg reads: its decoder, with its frame
      // threads, reads the whole sequence from here on.
      png_.reset();
      const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
      av_packet_unref(packet_.get());
      if (sent < 0) ThrowDecodeError(sent);
      return ReceiveFrame();
    }
    const bool decoded = DecodeWithFallback(*packet_);
    av_packet_unref(packet_.get());
    if (decoded) return true;
  }
}

// One file that the own reader left to FFmpeg, in a sequence it reads otherwise:
// decoded at once on this thread. False when the file gives no picture.
bool VideoReader::DecodeWithFallback(AVPacket& packet) {
  if (!fallback_) {
    fallback_.reset(avcodec_alloc_context3(decoder_->codec));
    if (fallback_ == nullptr) throw CliError("out of memory");
    const int copied = avcodec_parameters_to_context(
        fallback_.get(), format_->streams[video_stream_]->codecpar);
    if (copied < 0) throw CliError("cannot read " + ShownName(path_) + ": " + AvErrorText(copied));
    fallback_->thread_count = 1;
    const int opened = avcodec_open2(fallback_.get(), decoder_->codec, nullptr);
    if (opened < 0) throw CliError("cannot decode " + ShownName(path_) + ": " + AvErrorText(opened));
  }
  const int sent = avcodec_send_packet(fallback_.get(), &packet);
  if (sent < 0) ThrowDecodeError(sent);
  const int received = avcodec_receive_frame(fallback_.get(), decoded_.get());
  if (received == AVERROR(EAGAIN)) return false;
  if (received < 0) ThrowDecodeError(received);
  return true;
}

void VideoReader::FeedDecoder() {
  const int read = ReadPacket();
  if (read == AVERROR_EOF) {
    flushing_ = true;
    // Frames still decoding on other threads come due now, with their errors.
    const int flushed = avcodec_send_packet(decoder_.get(), nullptr);
    if (flushed < 0 && flushed != AVERROR_EOF) ThrowDecodeError(flushed);
    return;
  }
  if (read < 0) throw CliError("cannot read " + ShownName(path_) + ": " + AvErrorText(read));
  if (packet_->stream_index == video_stream_) {
    const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
    av_packet_unref(packet_.get());
    // A damaged packet in a video is passed over, as players do; in a sequence
    // every file is a frame, so a damaged one is an error.
    if (sent == AVERROR_INVALIDDATA && !sequence_) {
      ++damaged_packets_;
    } else if (sent < 0) {
      ThrowDecodeError(sent);
    }
    return;
  }
  KeepAudio();
}

// Hands the packet read, when it is audio, to the sink (or keeps it until there
// is one), and lets it go.
void VideoReader::KeepAudio() {
  const AVStream* stream = format_->streams[packet_->stream_index];
  if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !sequence_) {
    if (audio_sink_) {
      audio_sink_(*packet_);
    } else {
      AvPacketPtr early(av_packet_clone(packet_.get()));
      if (early == nullptr) throw CliError("out of memory");
      early_audio_.push_back(std::move(early));
    }
  }
  av_packet_unref(packet_.get());
}

// The frame that failed is the next one due: with frame threads a frame's error
// comes back in its turn, after every frame before it was delivered.
void VideoReader::ThrowDecodeError(int code) const {
  throw CliError("cannot decode frame " + std::to_string(next_index_) + " of " + ShownName(path_) + ": " +
                 AvErrorText(code));
}

void VideoReader::ReadAudioUntil(double seconds) {
  if (!audio_sink_ || sequence_) return;
  while (!flushing_) {
    const int read = av_read_frame(format_.get(), packet_.get());
    if (read == AVERROR_EOF) return;
    if (read < 0) throw CliError("cannot read " + ShownName(path_) + ": " + AvErrorText(read));
    const AVStream* stream = format_->streams[packet_->stream_index];
    const bool late = packet_->pts != AV_NOPTS_VALUE &&
                      static_cast<double>(packet_->pts) * av_q2d(stream->time_base) >= seconds;
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) audio_sink_(*packet_);
    av_packet_unref(packet_.get());
    if (late) return;
  }
}

void VideoReader::SetAudioSink(std::function<void(const AVPacket&)> sink) {
  audio_sink_ = std::move(sink);
  for (const AvPacketPtr& early : early_audio_) {
    if (audio_sink_) audio_sink_(*early);
  }
  early_audio_.clear();
}

// A frame of another size than the first: a sequence's is refused, a video's is
// scaled (true). Throws CliError.
bool VideoReader::CheckFrameSize(int width, int height, const HostFrame& destination) const {
  if (!IsUsableSize(width, height)) {
    throw CliError("frame " + std::to_string(next_index_) + " of " + ShownName(path_) +
                   " has an unusable size " + SizeText(width, height));
  }
  const bool other_size = width != info_.width || height != info_.height;
  if (other_size && sequence_) {
    // The effect compares frames of one size: stretching one would give a wrong
    // motion, so the sequence is refused.
    throw CliError(ShownName(FrameFileName(*ParseSequencePattern(path_),
                                             info_.first_frame_number + next_index_)) +
                   " is " + SizeText(width, height) + " but the sequence " + ShownName(path_) +
                   " began at " + SizeText(info_.width, info_.height) +
                   "; every frame of a sequence must have the same size");
  }
  if (destination.width() != info_.width || destination.height() != info_.height) {
    throw CliError("internal error: frame buffer of the wrong size");
  }
  return other_size;
}

void VideoReader::ConvertFrame(const AVFrame& frame, HostFrame& destination) {
  const bool other_size = CheckFrameSize(frame.width, frame.height, destination);
  const AVPixelFormat format = static_cast<AVPixelFormat>(frame.format);
  const int key[5] = {frame.format, frame.width, frame.height, ColourMatrixOf(frame),
                      IsFullRange(frame) ? 1 : 0};
  if (scaler_ == nullptr || std::memcmp(key, scaler_key_, sizeof key) != 0) {
    scaler_.reset();
    std::memset(scaler_key_, 0xff, sizeof scaler_key_);
    scaler_ = MakeScaler(frame.width, frame.height, format, info_.width, info_.height,
                         AV_PIX_FMT_ARGB, ScalerThreads(threads_));
    if (scaler_ == nullptr) {
      throw CliError(ShownName(path_) + ": cannot convert its pixel format " +
                     std::string(av_get_pix_fmt_name(format) ? av_get_pix_fmt_name(format) : "?"));
    }
    if (IsYuvFormat(format) &&
        sws_setColorspaceDetails(scaler_.get(), sws_getCoefficients(key[3]), key[4],
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                                 1 << 16) < 0) {
      throw CliError(ShownName(path_) + ": cannot set up the colour conversion of its frames");
    }
    std::memcpy(scaler_key_, key, sizeof key);
  }
  bool converted = false;
  if (HasScalerRoom(destination)) {
    converted = ScaleIntoHostFrame(scaler_.get(), frame, destination);
  } else {
    // A frame without room after its rows gets the pixels through a padded copy.
    if (!converted_) {
      converted_ = std::make_unique<ScalerPicture>(AV_PIX_FMT_ARGB, info_.width, info_.height);
    }
    converted = sws_scale_frame(scaler_.get(), converted_->frame(), &frame) >= 0;
    if (converted) converted_->CopyTo(destination.bytes(), destination.rowbytes());
  }
  if (!converted) {
    throw CliError("cannot convert frame " + std::to_string(next_index_) + " of " + ShownName(path_));
  }
  if (other_size) ++scaled_frames_;
}

std::vector<const AVStream*> VideoReader::AudioStreams() const {
  std::vector<const AVStream*> streams;
  if (sequence_) return streams;
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      streams.push_back(format_->streams[i]);
    }
  }
  return streams;
}

double VideoReader::StartSeconds() const {
  if (format_->start_time == AV_NOPTS_VALUE) return 0.0;
  return static_cast<double>(format_->start_time) / AV_TIME_BASE;
}
