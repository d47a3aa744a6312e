// Seeking a VideoReader to a key frame before the first frame wanted, checked step
// by step, and decoding from the start when a step fails.
#include "cli/media/video_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cli/base/cli_error.h"
#include "hostkit/shown_name.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Seeks that land on a key frame after the target are tried again further back
// this many times before the frames are decoded from the start.
constexpr int kSeekAttempts = 4;
// A seek for a range of a video with audio aims this much earlier, so that the
// audio packets of the range's start, which a muxer may store before the video
// packets of the same time, are read too.
constexpr double kAudioSeekMarginSeconds = 1.0;

}  // namespace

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
