// Where rendered frames go: a video file or a numbered image sequence. A writer
// that is destroyed without Finish() leaves nothing under a final name that looks
// complete.
#pragma once

#include <cstdint>
#include <string>

#include "cli/media/media_frame.h"

struct AVPacket;

class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  // Appends one rendered frame; `frame_number` names it in an image sequence.
  // Throws CliError.
  void WriteFrame(const HostFrame& frame, int64_t frame_number) {
    Take(frame, frame_number);
    EncodeTaken();
  }
  // The first half of WriteFrame: converts the frame into the writer's own
  // picture, after which `frame` is not looked at again (the render may fill it
  // with the next frame while this one is encoded). Throws CliError.
  virtual void Take(const HostFrame& frame, int64_t frame_number) = 0;
  // As Take; a writer that keeps depth takes a frame with a deep companion from
  // the companion, every other writer the 8-bit pixels.
  virtual void TakeMedia(const MediaFrame& frame, int64_t frame_number) {
    Take(frame, frame_number);
  }
  // The second half: encodes and writes the frame taken last. Throws CliError.
  virtual void EncodeTaken() = 0;
  // A packet of an input audio stream, for writers that copy audio.
  virtual void WriteAudio(const AVPacket& /*packet*/) {}
  // Completes the output and moves it to its final name. Throws CliError.
  virtual void Finish() = 0;
  // The files already complete under their final names (a sequence's frames),
  // for the message of a run that fails midway; "" when there are none.
  virtual std::string CompletedFiles() const { return std::string(); }
};
