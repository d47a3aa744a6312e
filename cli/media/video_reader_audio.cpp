// The audio of a VideoReader's input: its streams, and its packets handed to a
// sink as they are read (kept until there is one) and read on after the last frame.
#include "cli/media/video_reader.h"

#include <utility>

#include "cli/base/cli_error.h"
#include "cli/media/ffmpeg_util.h"
#include "hostkit/shown_name.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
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
