// The element's frames through one motion stream (effect/motion_stream.h), free
// of GStreamer: frames come in shot order, each rendered frame goes out with the
// caller's tag for it (the input buffer it came from).
//
// - A frame that arrives too late to be shown (a QoS drop) is still taken: its
//   grey is made, so the frame after it is measured against it as against any
//   other; neither it nor a frame it makes ready is measured or blurred.
// - A look that holds no frame (classic) never delays: a frame that starts the
//   stream is only measured against and goes out unblurred. A look that waits
//   for the frame after (refined) holds one frame; End() renders it.
// - A new amount or quality goes on from the frames kept: the stream is made
//   again from their pixels, so a change is no gap in the shot.
// - A failure in the core (memory) lets every frame held go out unblurred and
//   the next frame starts afresh.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "effect/blur_look.h"
#include "effect/frame_plan.h"
#include "gstreamer/host_image.h"

class MotionStream;

// The caller's record of a frame, handed back with its output.
using FrameTag = std::shared_ptr<void>;

struct OutputFrame {
  FrameTag tag;
  bool blurred = false;  // false: the frame goes out as it came in
  HostImage pixels;      // the blurred frame (when blurred)
};

class VideoBlurStream {
 public:
  explicit VideoBlurStream(BlurLook look);
  ~VideoBlurStream();

  // How many frames after a frame its render waits for: the element's latency.
  int64_t FramesHeld() const;

  // The amount (as the user sets it, 0 to 10) and quality of the frames from the
  // next one on.
  void Configure(double amount, bool high_quality);

  // Takes the next frame of the shot; `late`: it is not to be shown.
  void Push(HostImage frame, FrameTag tag, bool late);
  // The end of a run of frames (end of stream, a new segment, a gap): the frames
  // held are rendered with the neighbours they have; the next frame starts afresh.
  void End();
  // Forgets every frame held (a flush): the next frame starts afresh.
  void Restart();

  // The frames rendered since the last call, in order.
  std::deque<OutputFrame> TakeOutputs();

 private:
  // A frame whose pixels the stream may need again: the last one rendered (the
  // previous frame of the next) and those taken and not yet rendered.
  struct Kept {
    int64_t index = 0;
    HostImage pixels;
    FrameTag tag;
    bool late = false;
    bool rendered = false;
  };

  template <typename Work>
  void Guarded(Work&& work);
  void ApplySettings(int width, int height);
  void TakeNewest();
  void RenderReady(bool late_now);
  void RenderKept(Kept& frame);
  void PassOver(Kept& frame);
  void Retake();
  void ForgetRendered();
  Kept& KeptFrame(int64_t index);

  const BlurLook look_;
  double amount_;
  bool high_quality_ = true;
  std::unique_ptr<MotionStream> stream_;
  std::deque<Kept> kept_;
  std::deque<OutputFrame> outputs_;
  int64_t next_index_ = 0;
};
