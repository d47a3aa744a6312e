// Where frames come from: a video file, an image sequence or the built-in demo
// shot, delivered one after the other as host frames (alpha, red, green, blue,
// straight alpha) of one fixed size.
#pragma once

#include <cstdint>
#include <optional>

#include "cli/base/cli_options.h"
#include "cli/media/media_frame.h"
#include "cli/output/sequence_pattern.h"
#include "effect/linear_light.h"

struct StreamInfo {
  int32_t width = 0;
  int32_t height = 0;
  bool has_alpha = false;
  // The first frame holds more than 8 bits a sample, or floats (16-bit PNG and
  // TIFF, EXR, 10- and 12-bit video): a deep frame (MediaFrame's companion)
  // takes it at its depth, the 8-bit frame reduced.
  bool deep = false;
  // What the stored values encode, from the stream's colour tags: sRGB for
  // images without them, BT.709 for videos without them, linear for EXR.
  Transfer transfer = Transfer::kSrgb;
  FrameRate rate;
  bool rate_from_stream = true;  // false: a video without a usable rate got the default
  // Frames in the whole clip: exact for sequences and the demo, the container's
  // count or an estimate from the duration for videos, empty when unknown.
  std::optional<int64_t> frame_count;
  bool is_sequence = false;
  int64_t first_frame_number = 0;  // number of frame index 0 (sequences: lowest present)
  // A sequence that stops at a missing file while files numbered after it exist:
  // their numbers (frame_count counts the frames before the gap alone).
  std::optional<FrameNumberSpan> files_after_gap;
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual const StreamInfo& info() const = 0;
  // Index of the frame that ReadFrame delivers next.
  virtual int64_t next_index() const = 0;
  // Gets the next frame ready short of putting it into a host frame (a video
  // decodes it, passing over the frames to skip), so that ReadFrame then only
  // converts; a reader does this before it waits for a free host frame. False at
  // the end of the clip. Throws CliError.
  virtual bool DecodeAhead() { return true; }
  // Delivers the next frame into `frame` (of info() size), or decodes and drops it
  // when `frame` is null. False at the end of the clip. Throws CliError.
  virtual bool ReadFrame(HostFrame* frame) = 0;
  // As ReadFrame; a `frame` with a deep companion gets the picture at its depth
  // there, and in its 8-bit pixels the grey the flow is measured on
  // (MotionProxyFromDeep in the stream's transfer). A source without depth
  // fills the 8-bit pixels alone.
  virtual bool ReadMediaFrame(MediaFrame* frame) { return ReadFrame(frame); }
};
