// FFmpeg's I/O on a file this program opened itself (a temporary made new, never
// through a link), in place of FFmpeg opening a file by name: a writer with
// seeking, which MP4 and MOV need to finish their header, and readers at their
// own positions, for the muxer's second pass over its file (MP4's index moved to
// the front).
#pragma once

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

struct DescriptorCursor;

// The writer of a muxer's file: owns the descriptor of a file open for reading
// and writing and the AVIOContext on it.
class DescriptorOutput {
 public:
  // Takes `descriptor` (closed with the object). Throws CliError when out of memory.
  // A stream (`seekable` false: a pipe, standard output) is written from its first
  // byte to its last, and FFmpeg is told it cannot seek.
  explicit DescriptorOutput(int descriptor, bool seekable = true);
  ~DescriptorOutput();

  DescriptorOutput(const DescriptorOutput&) = delete;
  DescriptorOutput& operator=(const DescriptorOutput&) = delete;

  AVIOContext* context() const { return context_; }

  // Hands the writer to `container` (its pb, marked as the caller's) and lets
  // the muxer reopen its own file (its url) for reading, but nothing else.
  void AttachTo(AVFormatContext& container);

  // Writes out what is buffered and closes the file: 0, or a negative AVERROR
  // code of the first write that failed. The context is gone afterwards (the
  // container's pb too).
  int Close(AVFormatContext& container);

 private:
  static int OpenForMuxer(AVFormatContext* container, AVIOContext** io, const char* url,
                          int flags, AVDictionary** options);
  static int CloseForMuxer(AVFormatContext* container, AVIOContext* io);

  DescriptorCursor* cursor_ = nullptr;
  AVIOContext* context_ = nullptr;
  int descriptor_ = -1;
  std::string url_;  // the container's, which the muxer reopens for reading
};
