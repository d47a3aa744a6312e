// What a run renders its frames through. The program holds two copies of the
// effect core: the loaded host module's, driven through a lean host (the classic
// look, host_module_renderer.h), and its own linked one, called directly through
// the motion stream (the refined look, own_core_renderer.h; --flow-out measures
// with it too).
#pragma once

#include <cstdint>
#include <functional>

#include "cli/media/media_frame.h"
#include "effect/frame_motion.h"

struct FlowField;

// The motion layer's frame with a given index, or null when the layer has none
// (past the end of its clip).
using MotionFrameLookup = std::function<const HostFrame*(int64_t index)>;

// What a render showed beyond its pixels.
struct FrameReport {
  // The effect gave the input back unchanged where it had what it needs to blur
  // (motion frames to compare, an amount above 0) and did not finish: it ran out
  // of memory or failed inside.
  bool came_back_unblurred = false;
  // Motion-layer check-outs the effect left behind, which the host checked in.
  int64_t left_checked_out = 0;
  // The refined look: the neighbours the frame's motion was taken from (both
  // unless one was missing); unset when no motion was measured.
  bool measured_motion = false;
  MotionSource motion_from = MotionSource::kBothNeighbours;
  // The motion failed its consistency check over a large part of the frame
  // (StreamedFrame::MotionLargelyUntrusted).
  bool motion_untrusted = false;
};

class FrameRenderer {
 public:
  virtual ~FrameRenderer() = default;

  virtual void SetMotionFrames(MotionFrameLookup lookup) = 0;
  // Called with the render's progress (0 to 1000 of 1000) while a frame renders.
  virtual void SetProgressObserver(std::function<void(int32_t current, int32_t total)> observer) = 0;

  // Renders frame `index` of the input into `output` (the same size as `input`).
  // Throws CliError when the effect reports an error.
  virtual FrameReport RenderFrame(int64_t index, HostFrame& input, HostFrame& output) = 0;
  // As RenderFrame; a renderer that blurs deep frames renders the deep
  // companions when both frames carry one, every other the 8-bit pixels.
  virtual FrameReport RenderMediaFrame(int64_t index, MediaFrame& input, MediaFrame& output) {
    return RenderFrame(index, input, output);
  }

  // The flow field the last render blurred along, for --flow-out, into `field`;
  // false when the renderer cannot tell (the module keeps its own), and the
  // field is then measured again beside it.
  virtual bool LastMotion(FlowField& field) const = 0;

  // After the last frame. Throws CliError.
  virtual void Finish() = 0;
};
