// Where rendered frames go: a video file or a numbered image sequence. A writer
// that is destroyed without Finish() leaves nothing under a final name that looks
// complete.
#pragma once

#include <cstdint>

#include "harness/host_frame.h"

struct AVPacket;

class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  // Appends one rendered frame; `frame_number` names it in an image sequence.
  // Throws CliError.
  virtual void WriteFrame(const HostFrame& frame, int64_t frame_number) = 0;
  // A packet of an input audio stream, for writers that copy audio.
  virtual void WriteAudio(const AVPacket& /*packet*/) {}
  // Completes the output and moves it to its final name. Throws CliError.
  virtual void Finish() = 0;
};
