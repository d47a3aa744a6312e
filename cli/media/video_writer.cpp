#include "cli/media/video_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "cli/base/cli_error.h"
#include "cli/base/standard_stream.h"
#include "cli/media/deep_pixels.h"
#include "cli/media/ffmpeg_util.h"
#include "cli/media/scaler_picture.h"
#include "cli/media/video_kinds.h"
#include "cli/output/file_extension.h"
#include "cli/output/sequence_pattern.h"
#include "hostkit/shown_name.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Threads of the encoders whose bytes follow their thread count (x264's frame
// threads, the MPEG-4 encoder's slices, libvpx's tiles): the same count on every
// machine and at every --threads, so the same file. On four frame threads x264
// keeps up with the render (a 1080p .mp4 run took 0.4 to 0.65 of its time on one
// thread, a 4K one a third: docs/performance.md) and holds three frames more
// (about 45 MB at 1080p, 190 MB at 4K).
constexpr int kEncoderThreads = 4;
// Ut Video encodes on frame threads, each holding a frame and a packet buffer
// (about 15 MB at 1080p): two encode a 1080p frame in about 23 ms instead of 31.
constexpr int kMostUtVideoThreads = 2;

// Encoders to try in order, best first.
const std::vector<std::string>& CandidateEncoders(const VideoKind& kind, bool has_alpha,
                                                  bool deep) {
  if (deep && !kind.deep_encoders.empty()) return kind.deep_encoders;
  return has_alpha && !kind.alpha_encoders.empty() ? kind.alpha_encoders : kind.encoders;
}

// Used for the fallback note; a name without an entry, such as libvpx, comes back unchanged.
std::string FriendlyEncoderName(const std::string& name) {
  if (name == "libx264") return "H.264 (libx264)";
  if (name == "utvideo") return "Ut Video (utvideo)";
  if (name == "ffv1") return "FFV1 (ffv1)";
  if (name == "mpeg4") return "MPEG-4 Part 2 (mpeg4)";
  if (name == "qtrle") return "QuickTime Animation (qtrle)";
  if (name == "prores_ks") return "ProRes 4444 (prores_ks)";
  return name;
}

// A lossless encoder's planes: with alpha (every byte of the rendered frame)
// unless the setup leaves the alpha plane out, then planar RGB where it has it.
AVPixelFormat LosslessPlanes(const AVCodec& codec, const VideoWriterSetup& setup) {
  if (setup.deep) return setup.lossless_alpha_plane ? AV_PIX_FMT_GBRAP16LE : AV_PIX_FMT_GBRP16LE;
  if (!setup.lossless_alpha_plane) {
    for (const AVPixelFormat* format = codec.pix_fmts; format && *format != AV_PIX_FMT_NONE; ++format) {
      if (*format == AV_PIX_FMT_GBRP) return AV_PIX_FMT_GBRP;
    }
  }
  return avcodec_find_best_pix_fmt_of_list(codec.pix_fmts, AV_PIX_FMT_ARGB,
                                           setup.lossless_alpha_plane, nullptr);
}

// The pixel format and private options of one encoder.
AVPixelFormat ConfigureEncoder(AVCodecContext& context, const AVCodec& codec,
                               const VideoWriterSetup& setup, AVDictionary** options) {
  const std::string name = codec.name;
  const bool even = setup.width % 2 == 0 && setup.height % 2 == 0;
  if (name == "libx264") {
    av_dict_set(options, "crf", "18", 0);
    av_dict_set(options, "preset", "medium", 0);
    // x264 keeps about 12 MB per frame it holds at 1080p: every look-ahead frame,
    // B-frame, reference frame and frame thread costs that. No look-ahead, no
    // B-frames and one reference frame hold the fewest; at CRF 18 the picture is
    // at least as good as with them, the file larger.
    // x264's bytes follow its thread count and nothing else (frame threads, no
    // sliced threads, no non-deterministic mode): on kEncoderThreads it writes the
    // same file on any machine at any load.
    av_dict_set(options, "x264-params",
                "ref=1:bframes=0:rc-lookahead=0:mbtree=0:sync-lookahead=0:sliced-threads=0", 0);
    context.thread_type = FF_THREAD_FRAME;
    return even ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV444P;
  }
  if (name == "mpeg4") {
    context.flags |= AV_CODEC_FLAG_QSCALE;
    context.global_quality = FF_QP2LAMBDA * 2;
    return AV_PIX_FMT_YUV420P;
  }
  if (name == "qtrle") return AV_PIX_FMT_ARGB;
  if (name == "wrapped_avframe") return AV_PIX_FMT_YUV444P;  // y4m: 8-bit YUV, every chroma sample
  if (name == "prores_ks") {
    av_dict_set(options, "profile", "4444", 0);
    return AV_PIX_FMT_YUVA444P10LE;
  }
  if (name == "utvideo") {
    av_dict_set(options, "pred", "median", 0);
    // Every frame is coded on its own: the packets are the same at any count.
    context.thread_count = std::min(setup.threads, kMostUtVideoThreads);
    context.thread_type = FF_THREAD_FRAME;
    return LosslessPlanes(codec, setup);
  }
  if (name == "libvpx-vp9" || name == "libvpx") {
    // Constant quality (VP8 takes the bit rate as a ceiling it seldom meets).
    av_dict_set(options, "crf", name == "libvpx" ? "8" : "18", 0);
    context.bit_rate = name == "libvpx" ? 50000000 : 0;
    av_dict_set(options, "deadline", "good", 0);
    av_dict_set(options, "cpu-used", "4", 0);
    if (name == "libvpx-vp9") av_dict_set(options, "row-mt", "1", 0);
    return setup.has_alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
  }
  if (name == "ffv1") {
    av_dict_set(options, "level", "3", 0);
    av_dict_set(options, "slicecrc", "1", 0);
    // Slice threads; the slices themselves follow the frame size, not the count.
    context.thread_count = setup.threads;
    context.thread_type = FF_THREAD_SLICE;
    return LosslessPlanes(codec, setup);
  }
  const double pixels_per_second = static_cast<double>(setup.width) * setup.height *
                                   setup.rate.FramesPerSecond();
  context.bit_rate = std::max<int64_t>(2000000, static_cast<int64_t>(pixels_per_second * 0.25));
  if (codec.pix_fmts == nullptr) return AV_PIX_FMT_YUV420P;
  return avcodec_find_best_pix_fmt_of_list(codec.pix_fmts, AV_PIX_FMT_ARGB, setup.has_alpha,
                                           nullptr);
}

// The planes of AV_PIX_FMT_GBRAP.
constexpr int kGbrapPlanes = 4;

// ARGB into the planes G, B, R and, where the frame has four planes, A. FFmpeg's
// scaler does not keep the alpha of this conversion exactly (200 comes out as
// 201), which a lossless file must.
void SplitIntoPlanes(const HostFrame& frame, AVFrame& planes) {
  const bool alpha_plane = planes.format == AV_PIX_FMT_GBRAP;
  for (int32_t y = 0; y < frame.height(); ++y) {
    const uint8_t* pixel = frame.bytes() + static_cast<size_t>(y) * frame.rowbytes();
    uint8_t* rows[kGbrapPlanes];
    for (int plane = 0; plane < (alpha_plane ? kGbrapPlanes : 3); ++plane) {
      rows[plane] = planes.data[plane] + static_cast<ptrdiff_t>(y) * planes.linesize[plane];
    }
    for (int32_t x = 0; x < frame.width(); ++x, pixel += kHostPixelBytes) {
      if (alpha_plane) rows[3][x] = pixel[0];
      rows[2][x] = pixel[1];
      rows[0][x] = pixel[2];
      rows[1][x] = pixel[3];
    }
  }
}

// Planar RGB, with or without alpha, is filled by SplitIntoPlanes, exactly.
bool IsSplitByHand(AVPixelFormat format) {
  return format == AV_PIX_FMT_GBRAP || format == AV_PIX_FMT_GBRP;
}

}  // namespace

bool IsVideoFilePath(const std::string& path) {
  // The pattern test keeps a name such as out/%04d.mp4 from counting as one video file although
  // its extension is known.
  if (ParseSequencePattern(path) || FindVideoKind(LowerCaseExtension(path)) == nullptr) return false;
  // A kind known here can still lack a muxer in the FFmpeg library in use, and then the path is
  // refused too.
  return av_guess_format(nullptr, path.c_str(), nullptr) != nullptr;
}

// Every FFmpeg object is owned by a member declared after the temporary file, so
// the file is closed before the temporary is removed, also when a constructor
// step throws; the muxer's context goes before the writer it uses.
VideoWriter::VideoWriter(const std::string& path, const VideoWriterSetup& setup)
    : path_(path),
      shown_(IsStandardStream(path) ? "standard output" : ShownName(path)),
      setup_(setup),
      file_(IsStandardStream(path) ? nullptr : std::make_unique<AtomicOutputFile>(path)) {
  OpenContainer();
  OpenVideoEncoder();
  AddAudioStreams();
  StartFile();
}

// Defined here and not in the header, where ScalerPicture is only declared: unique_ptr needs the
// complete type to delete tail_.
VideoWriter::~VideoWriter() = default;

void CheckVideoFilePath(const std::string& path) {
  if (!IsVideoFilePath(path)) {
    throw CliError(ShownName(path) + ": not a video file type that can be written (use " +
                       WritableVideoExtensions() + ", or a pattern such as out/%04d.png)",
                   kExitUsage);
  }
}

const VideoKind& VideoWriter::Kind() const {
  if (!to_stream()) return *FindVideoKind(LowerCaseExtension(path_));
  const StreamKind* kind = FindStreamKind(
      setup_.stream_format.empty() ? std::string(kDefaultStreamFormat) : setup_.stream_format);
  if (kind == nullptr) throw CliError("--format " + setup_.stream_format + ": not a stream container", kExitUsage);
  return kind->video;
}

void VideoWriter::OpenContainer() {
  if (to_stream()) {
    OpenStreamContainer();
    return;
  }
  CheckVideoFilePath(path_);
  AVFormatContext* made_context = nullptr;
  const int made = avformat_alloc_output_context2(&made_context, nullptr, nullptr, path_.c_str());
  container_.reset(made_context);
  if (made < 0 || container_ == nullptr) {
    throw CliError(shown_ + ": cannot make this kind of file: " + AvErrorText(made), kExitUsage);
  }
  container_->interrupt_callback = StopInterruptCallback();
  // The muxer reopens its file by this name to move the index to the front:
  // DescriptorOutput gives it the temporary already open.
  av_free(container_->url);
  container_->url = av_strdup(file_->temp_path().c_str());
  if (container_->url == nullptr) throw CliError("out of memory");
  output_ = std::make_unique<DescriptorOutput>(file_->Create());
  output_->AttachTo(*container_);
}

void VideoWriter::OpenStreamContainer() {
  if (isatty(STDOUT_FILENO) == 1) {
    throw CliError("OUTPUT - writes video to standard output, which is a terminal: send it "
                   "to a pipe or a file (| ffmpeg -i - ..., > out.nut)", kExitUsage);
  }
  const std::string muxer = FindStreamKind(Kind().extension)->muxer;
  AVFormatContext* made_context = nullptr;
  const int made = avformat_alloc_output_context2(&made_context, nullptr, muxer.c_str(), nullptr);
  container_.reset(made_context);
  if (made < 0 || container_ == nullptr) {
    throw CliError("cannot write " + muxer + " to standard output: " + AvErrorText(made), kExitUsage);
  }
  container_->interrupt_callback = StopInterruptCallback();
  const int descriptor = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (descriptor < 0) throw CliError(std::string("cannot write standard output: ") + std::strerror(errno));
  output_ = std::make_unique<DescriptorOutput>(descriptor, false);
  output_->AttachTo(*container_);
}

void VideoWriter::OpenVideoEncoder() {
  const std::vector<std::string>& candidates =
      CandidateEncoders(Kind(), setup_.has_alpha, setup_.deep);
  for (const std::string& name : candidates) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (codec == nullptr) continue;
    encoder_.reset(avcodec_alloc_context3(codec));
    if (encoder_ == nullptr) throw CliError("out of memory");
    AvOptions options;
    encoder_->width = setup_.width;
    encoder_->height = setup_.height;
    encoder_->time_base = AVRational{setup_.rate.time_step, static_cast<int>(setup_.rate.time_scale)};
    encoder_->framerate = AVRational{static_cast<int>(setup_.rate.time_scale), setup_.rate.time_step};
    encoder_->sample_aspect_ratio = AVRational{1, 1};
    encoder_->thread_count = kEncoderThreads;
    encoder_->pix_fmt = ConfigureEncoder(*encoder_, *codec, setup_, options.address());
    if (IsYuvFormat(encoder_->pix_fmt)) {
      encoder_->color_range = AVCOL_RANGE_MPEG;
      encoder_->colorspace = AVCOL_SPC_BT709;
      encoder_->color_primaries = AVCOL_PRI_BT709;
      encoder_->color_trc = AVCOL_TRC_BT709;
    }
    if (container_->oformat->flags & AVFMT_GLOBALHEADER) {
      encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    const int opened = avcodec_open2(encoder_.get(), codec, options.address());
    if (opened >= 0) {
      encoder_name_ = name;
      if (name != candidates.front()) {
        notes_.push_back(FriendlyEncoderName(candidates.front()) +
                         " is not available for this output; writing " +
                         FriendlyEncoderName(name) + " instead");
      }
      break;
    }
    encoder_.reset();
  }
  if (encoder_ == nullptr) throw CliError("cannot write " + shown_ + ": no usable video encoder");
  video_stream_ = avformat_new_stream(container_.get(), nullptr);
  if (video_stream_ == nullptr) throw CliError("out of memory");
  frame_ = NewAvFrame();
  packet_ = NewAvPacket();
  video_stream_->time_base = encoder_->time_base;
  video_stream_->avg_frame_rate = encoder_->framerate;
  if (avcodec_parameters_from_context(video_stream_->codecpar, encoder_.get()) < 0) {
    throw CliError("out of memory");
  }
  frame_->format = encoder_->pix_fmt;
  frame_->width = setup_.width;
  frame_->height = setup_.height;
  if (av_frame_get_buffer(frame_.get(), 0) < 0) throw CliError("out of memory");
  if (setup_.deep && !IsDeepPictureFormat(encoder_->pix_fmt)) {
    deep_picture_ = std::make_unique<ScalerPicture>(AV_PIX_FMT_RGBA64, setup_.width, setup_.height);
    deep_scaler_ = ScalerFrom(AV_PIX_FMT_RGBA64);
  }
  if (IsSplitByHand(encoder_->pix_fmt)) return;
  scaler_ = ScalerFrom(AV_PIX_FMT_ARGB);
  tail_ = std::make_unique<ScalerPicture>(AV_PIX_FMT_ARGB, setup_.width,
                                          PackedTailRows(setup_.width * kHostPixelBytes, setup_.height));
}

SwsContextPtr VideoWriter::ScalerFrom(AVPixelFormat source) const {
  SwsContextPtr scaler(sws_getContext(setup_.width, setup_.height, source, setup_.width,
                                      setup_.height, encoder_->pix_fmt, ExactScalerFlags(),
                                      nullptr, nullptr, nullptr));
  if (scaler == nullptr) throw CliError("cannot convert frames for the " + encoder_name_ + " encoder");
  if (IsYuvFormat(encoder_->pix_fmt) &&
      sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1,
                               sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16) < 0) {
    throw CliError("cannot set up the colour conversion for " + shown_);
  }
  return scaler;
}

void VideoWriter::AddAudioStreams() {
  for (const AVStream* input : setup_.audio) {
    const AVCodecID codec = input->codecpar->codec_id;
    // The query answers 1 for yes, 0 for no and a negative value when the muxer cannot tell; the
    // last two both leave the stream out with a note.
    if (avformat_query_codec(container_->oformat, codec, FF_COMPLIANCE_NORMAL) != 1) {
      notes_.push_back(std::string("audio stream ") + std::to_string(input->index) + " (" +
                       avcodec_get_name(codec) + ") left out: " + container_->oformat->name +
                       " cannot hold it");
      continue;
    }
    AVStream* output = avformat_new_stream(container_.get(), nullptr);
    if (output == nullptr || avcodec_parameters_copy(output->codecpar, input->codecpar) < 0) {
      throw CliError("out of memory");
    }
    // The tag belongs to the input's container and may mean nothing in this one; zero lets the
    // muxer pick its own.
    output->codecpar->codec_tag = 0;
    output->time_base = input->time_base;
    // Grows both tables to reach this index and marks the gaps as not copied. With the video as
    // output stream 0, copying input streams 1 and 3 gives audio_map_ the values -1, 1, -1, 2.
    if (audio_map_.size() <= static_cast<size_t>(input->index)) {
      audio_map_.resize(static_cast<size_t>(input->index) + 1, -1);
      audio_inputs_.resize(static_cast<size_t>(input->index) + 1, nullptr);
    }
    audio_map_[static_cast<size_t>(input->index)] = output->index;
    audio_inputs_[static_cast<size_t>(input->index)] = input;
  }
}

void VideoWriter::StartFile() {
  AvOptions options;
  const std::string extension = LowerCaseExtension(path_);
  if (extension == "mp4" || extension == "m4v" || extension == "mov") {
    av_dict_set(options.address(), "movflags", "+faststart", 0);
  }
  const int written = avformat_write_header(container_.get(), options.address());
  if (written < 0) throw CliError("cannot write " + shown_ + ": " + AvErrorText(written));
  started_ = true;
}

void VideoWriter::Take(const HostFrame& frame, int64_t /*frame_number*/) {
  taken_ = false;
  if (av_frame_make_writable(frame_.get()) < 0) throw CliError("out of memory");
  if (IsSplitByHand(encoder_->pix_fmt)) {
    SplitIntoPlanes(frame, *frame_);
  } else if (!ScalePackedRows(scaler_.get(), frame.bytes(), frame.rowbytes(), setup_.height, *tail_,
                              frame_->data, frame_->linesize, setup_.height)) {
    throw CliError("cannot convert a frame for " + shown_);
  }
  taken_ = true;
}

void VideoWriter::TakeMedia(const MediaFrame& frame, int64_t frame_number) {
  if (!setup_.deep || !frame.deep()) {
    Take(frame, frame_number);
    return;
  }
  taken_ = false;
  if (av_frame_make_writable(frame_.get()) < 0) throw CliError("out of memory");
  const bool converted =
      deep_scaler_ == nullptr
          ? PictureFromDeep(frame, *frame_)
          : PictureFromDeep(frame, *deep_picture_->frame()) &&
                sws_scale_frame(deep_scaler_.get(), frame_.get(), deep_picture_->frame()) >= 0;
  if (!converted) throw CliError("cannot convert a frame for " + shown_);
  taken_ = true;
}

void VideoWriter::EncodeTaken() {
  if (!taken_) throw CliError("internal error: no frame taken to encode");
  taken_ = false;
  // Numbers the frames from 0 in the order encoded, whatever frame number Take was given.
  frame_->pts = frames_written_++;
  SendToEncoder(frame_.get());
}

void VideoWriter::SendToEncoder(const AVFrame* frame) {
  int result = avcodec_send_frame(encoder_.get(), frame);
  if (result < 0) throw CliError("cannot encode " + shown_ + ": " + AvErrorText(result));
  for (;;) {
    result = avcodec_receive_packet(encoder_.get(), packet_.get());
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
    if (result < 0) throw CliError("cannot encode " + shown_ + ": " + AvErrorText(result));
    av_packet_rescale_ts(packet_.get(), encoder_->time_base, video_stream_->time_base);
    packet_->stream_index = video_stream_->index;
    result = av_interleaved_write_frame(container_.get(), packet_.get());
    if (result < 0) throw CliError("cannot write " + shown_ + ": " + AvErrorText(result));
  }
}

void VideoWriter::WriteAudio(const AVPacket& packet) {
  if (!started_ || packet.stream_index < 0 ||
      static_cast<size_t>(packet.stream_index) >= audio_map_.size() ||
      audio_map_[static_cast<size_t>(packet.stream_index)] < 0 || packet.pts == AV_NOPTS_VALUE) {
    return;
  }
  const AVStream* input = audio_inputs_[static_cast<size_t>(packet.stream_index)];
  const double tick = av_q2d(input->time_base);
  const double seconds = static_cast<double>(packet.pts) * tick;
  const bool before_start = seconds < setup_.audio_start_seconds - tick * 0.5;
  if ((before_start && !setup_.audio_from_beginning) || seconds >= setup_.audio_end_seconds) {
    return;
  }
  AvPacketPtr copy(av_packet_clone(&packet));
  if (copy == nullptr) throw CliError("out of memory");
  const int64_t shift = std::llround(setup_.audio_start_seconds / tick);
  copy->pts -= shift;
  if (copy->dts != AV_NOPTS_VALUE) copy->dts -= shift;
  AVStream* output = container_->streams[audio_map_[static_cast<size_t>(packet.stream_index)]];
  av_packet_rescale_ts(copy.get(), input->time_base, output->time_base);
  copy->stream_index = output->index;
  copy->pos = -1;
  const int result = av_interleaved_write_frame(container_.get(), copy.get());
  if (result < 0) throw CliError("cannot write " + shown_ + ": " + AvErrorText(result));
}

void VideoWriter::Finish() {
  if (finished_) return;
  SendToEncoder(nullptr);
  int result = av_write_trailer(container_.get());
  if (result < 0) throw CliError("cannot write " + shown_ + ": " + AvErrorText(result));
  result = output_->Close(*container_);
  if (result < 0) throw CliError("cannot write " + shown_ + ": " + AvErrorText(result));
  if (file_) file_->Commit();
  finished_ = true;
}
