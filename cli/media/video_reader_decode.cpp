// Decoding with a VideoReader: packets into the decoder, each decoded frame into
// its place at the constant rate (gaps repeated, doubles left out), and the frame
// of a place converted into host pixels.
#include "cli/media/video_reader.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "cli/base/cli_error.h"
#include "cli/media/deep_pixels.h"
#include "cli/media/ffmpeg_util.h"
#include "cli/media/png_decoder.h"
#include "cli/media/scaler_picture.h"
#include "cli/media/video_reader_frame_size.h"
#include "cli/output/sequence_pattern.h"
#include "effect/deep_frame.h"
#include "hostkit/shown_name.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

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

}  // namespace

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

bool VideoReader::ReadMediaFrame(MediaFrame* frame) {
  if (frame == nullptr || !frame->deep()) return ReadFrame(frame);
  if (!DecodeAhead()) return false;
  if (own_png_pending_) {
    // An 8-bit file that the own reader reads: its pixels, taken as they are.
    if (!ReadFrame(frame)) return false;
    ZoImage deep = frame->DeepImage();
    DeepFromHost(frame->HostImage(), deep);
    return true;
  }
  ConvertDeepFrame(repeat_held_ ? *held_ : *decoded_, *frame);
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

// The frame that failed is the next one due: with frame threads a frame's error
// comes back in its turn, after every frame before it was delivered.
void VideoReader::ThrowDecodeError(int code) const {
  throw CliError("cannot decode frame " + std::to_string(next_index_) + " of " + ShownName(path_) + ": " +
                 AvErrorText(code));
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

SwsContext* VideoReader::ScalerFor(const AVFrame& frame, AVPixelFormat target,
                                   SwsContextPtr& scaler, int (&key)[5]) {
  const AVPixelFormat format = static_cast<AVPixelFormat>(frame.format);
  const int wanted[5] = {frame.format, frame.width, frame.height, ColourMatrixOf(frame),
                         IsFullRange(frame) ? 1 : 0};
  if (scaler != nullptr && std::memcmp(wanted, key, sizeof wanted) == 0) return scaler.get();
  scaler.reset();
  std::memset(key, 0xff, sizeof key);
  scaler = MakeScaler(frame.width, frame.height, format, info_.width, info_.height, target,
                      ScalerThreads(threads_));
  if (scaler == nullptr) {
    throw CliError(ShownName(path_) + ": cannot convert its pixel format " +
                   std::string(av_get_pix_fmt_name(format) ? av_get_pix_fmt_name(format) : "?"));
  }
  if (IsYuvFormat(format) &&
      sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(wanted[3]), wanted[4],
                               sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                               1 << 16) < 0) {
    throw CliError(ShownName(path_) + ": cannot set up the colour conversion of its frames");
  }
  std::memcpy(key, wanted, sizeof wanted);
  return scaler.get();
}

void VideoReader::ConvertFrame(const AVFrame& frame, HostFrame& destination) {
  const bool other_size = CheckFrameSize(frame.width, frame.height, destination);
  ScalerFor(frame, AV_PIX_FMT_ARGB, scaler_, scaler_key_);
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

// The deep route: the picture at its depth into the frame's companion (as it is
// where DeepFromPicture reads the format at the clip's size, else through the
// scaler at 16 bits), and the grey the flow is measured on into its 8-bit pixels.
void VideoReader::ConvertDeepFrame(const AVFrame& frame, MediaFrame& destination) {
  const bool other_size = CheckFrameSize(frame.width, frame.height, destination);
  if (!DeepFromPicture(frame, destination)) {
    SwsContext* scaler = ScalerFor(frame, AV_PIX_FMT_RGBA64, deep_scaler_, deep_scaler_key_);
    if (!deep_converted_) {
      deep_converted_ = std::make_unique<ScalerPicture>(AV_PIX_FMT_RGBA64, info_.width,
                                                        info_.height);
    }
    if (sws_scale_frame(scaler, deep_converted_->frame(), &frame) < 0 ||
        !DeepFromPicture(*deep_converted_->frame(), destination)) {
      throw CliError("cannot convert frame " + std::to_string(next_index_) + " of " +
                     ShownName(path_));
    }
  }
  const ZoImage deep = destination.DeepImage();
  ZoImage host = destination.HostImage();
  MotionProxyFromDeep(deep, info_.transfer, host);
  if (other_size) ++scaled_frames_;
}
