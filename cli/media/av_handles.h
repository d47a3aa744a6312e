// Owning pointers for FFmpeg's C objects: each frees its object with FFmpeg's own
// function, so every path out of a constructor or a call frees what it made.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

struct AvFrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct AvPacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct AvCodecContextDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct SwsContextDeleter {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};
// A demuxer's context, opened with avformat_open_input.
struct AvInputContextDeleter {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
// A muxer's context: its file (if FFmpeg opened it) is closed, then the context
// freed. A file of the caller's (AVFMT_FLAG_CUSTOM_IO) stays the caller's.
struct AvOutputContextDeleter {
  void operator()(AVFormatContext* context) const {
    if (context == nullptr) return;
    if (context->pb != nullptr && (context->flags & AVFMT_FLAG_CUSTOM_IO) == 0) {
      avio_closep(&context->pb);
    }
    avformat_free_context(context);
  }
};

using AvFramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketDeleter>;
using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using AvInputContextPtr = std::unique_ptr<AVFormatContext, AvInputContextDeleter>;
using AvOutputContextPtr = std::unique_ptr<AVFormatContext, AvOutputContextDeleter>;

// A new frame or packet; throws CliError ("out of memory") when FFmpeg has none.
AvFramePtr NewAvFrame();
AvPacketPtr NewAvPacket();

// Options handed to an FFmpeg open call (which takes out what it used); freed
// with whatever is left.
class AvOptions {
 public:
  AvOptions() = default;
  ~AvOptions() { av_dict_free(&entries_); }
  AvOptions(const AvOptions&) = delete;
  AvOptions& operator=(const AvOptions&) = delete;
  AVDictionary** address() { return &entries_; }

 private:
  AVDictionary* entries_ = nullptr;
};
