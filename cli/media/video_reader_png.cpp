// A VideoReader's PNG sequence through the program's own PNG reader, with the
// files it leaves to FFmpeg decoded one at a time on the side.
#include "cli/media/video_reader.h"

#include <cerrno>

#include "cli/base/cli_error.h"
#include "cli/media/ffmpeg_util.h"
#include "cli/media/png_decoder.h"
#include "hostkit/shown_name.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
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
