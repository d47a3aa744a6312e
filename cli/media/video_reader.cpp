// Opening a VideoReader: the input (a media file or an image sequence), its video
// decoder, and the size, kind, rate and length of the clip from its first frame.
#include "cli/media/video_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "cli/base/cli_error.h"
#include "cli/base/standard_stream.h"
#include "cli/media/ffmpeg_util.h"
#include "cli/media/png_decoder.h"
#include "cli/media/scaler_picture.h"
#include "cli/media/sequence_guess.h"
#include "cli/media/video_reader_frame_size.h"
#include "cli/output/sequence_pattern.h"
#include "hostkit/shown_name.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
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

// What a clip's stored values encode: EXR holds linear light; otherwise the
// frame's colour tags say (BT.709 standing for the curves that share its OETF),
// and an untagged clip is what viewers assume, sRGB for an image and BT.709 for
// a video.
Transfer TransferOf(const AVFrame& frame, AVCodecID codec, bool image) {
  if (codec == AV_CODEC_ID_EXR) return Transfer::kLinear;
  switch (frame.color_trc) {
    case AVCOL_TRC_LINEAR:
      return Transfer::kLinear;
    case AVCOL_TRC_IEC61966_2_1:
      return Transfer::kSrgb;
    case AVCOL_TRC_BT709:
    case AVCOL_TRC_SMPTE170M:
    case AVCOL_TRC_SMPTE240M:
    case AVCOL_TRC_BT2020_10:
    case AVCOL_TRC_BT2020_12:
      return Transfer::kBt709;
    default:
      return image ? Transfer::kSrgb : Transfer::kBt709;
  }
}

// A demuxer of single pictures (an image file or an image sequence).
bool IsImageDemuxer(const AVInputFormat& format) {
  const std::string name = format.name != nullptr ? format.name : "";
  const std::string pipe = "_pipe";
  return name == "image2" ||
         (name.size() > pipe.size() && name.compare(name.size() - pipe.size(), pipe.size(), pipe) == 0);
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
  if (IsStandardStream(path_)) {
    OpenStandardInput(options);
    return;
  }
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
  OpenFormat(path_, forced_format, settings);
  // A PNG sequence's files say everything about themselves, so it is not probed
  // (probing decodes the first file with FFmpeg's decoder, before the own reader
  // decodes it again).
  const bool png_files = sequence_ && format_->nb_streams == 1 &&
                         format_->streams[0]->codecpar->codec_id == AV_CODEC_ID_PNG;
  if (png_files && options.own_png_reader) return;
  const int probed = avformat_find_stream_info(format_.get(), nullptr);
  if (probed < 0) throw CliError("cannot read " + ShownName(path_) + ": " + AvErrorText(probed));
}

void VideoReader::OpenFormat(const std::string& url, const AVInputFormat* forced_format,
                             AvOptions& settings) {
  // The interrupt callback is in place before the open, which may wait on a FIFO.
  AVFormatContext* opened_context = avformat_alloc_context();
  if (opened_context == nullptr) throw CliError("out of memory");
  opened_context->interrupt_callback = StopInterruptCallback();
  const int opened =
      avformat_open_input(&opened_context, url.c_str(), forced_format, settings.address());
  format_.reset(opened_context);
  if (opened < 0) {
    if (opened == AVERROR_INVALIDDATA) {
      throw CliError(ShownName(path_) + ": not a video or image that FFmpeg can read");
    }
    throw CliError("cannot read " + ShownName(path_) + ": " + AvErrorText(opened));
  }
}

// "-": a stream on standard input, in whatever container FFmpeg finds in it
// (NUT, Matroska, y4m, MPEG-TS...), read once from its start.
void VideoReader::OpenStandardInput(const ReaderOptions& options) {
  if (isatty(STDIN_FILENO) == 1) {
    throw CliError("INPUT - reads video from standard input, which is a terminal: send a "
                   "stream to it (ffmpeg -i in.mp4 -f nut - | tavrin-blur - out.mp4)", kExitUsage);
  }
  skip_left_ = options.skip_frames;
  AvOptions settings;
  OpenFormat("pipe:0", nullptr, settings);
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
  info_.deep = !own_png_pending_ && PixelFormatIsDeep(static_cast<AVPixelFormat>(decoded_->format));
  // The own PNG reader's files are 8-bit PNGs, taken as sRGB (it reads no
  // colour chunks).
  info_.transfer = own_png_pending_ ? Transfer::kSrgb
                                    : TransferOf(*decoded_, decoder_->codec_id,
                                                 sequence_ || IsImageDemuxer(*format_->iformat));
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
