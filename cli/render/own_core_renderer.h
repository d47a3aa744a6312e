// A look the host module does not render (the refined look) rendered in the
// program itself, with its own linked copy of the effect core: a plain caller of
// the core's motion stream (effect/motion_stream.h), which holds the look's
// steps. The host module renders the classic look only, and its parameters and
// bytes stay exactly as they are. The stream takes the motion source's frames
// by index (the frame before a fresh start as a neighbour, then each frame and
// the ones after it that the look waits for) and renders frame n once it has
// what the look needs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "cli/render/frame_renderer.h"
#include "effect/blur_look.h"
#include "effect/frame_plan.h"
#include "effect/linear_light.h"

class MotionStream;
struct FlowField;

// Reads the motion of frame `index` for frames of `plan` into `field` (the
// files of --motion-in); throws CliError.
using GivenMotionLookup =
    std::function<void(int64_t index, const FramePlan& plan, FlowField& field)>;

struct OwnCoreSettings {
  BlurLook look = BlurLook::kClassic;
  float amount = 1.0f;  // as the host would deliver it: through its 16.16 fixed value
  bool high_quality = true;
  bool older_host = false;  // no premultiplying, as for a host of version below 12
  // The motion is measured for the flow outputs even where nothing is blurred
  // (an amount of 0), as the classic look's --flow-out measures its flow.
  bool motion_wanted = false;
  float motion_scale = 1.0f;  // the factor of a motion read rather than measured
  bool linear = false;         // blend in linear light
  Transfer transfer = Transfer::kSrgb;  // what the frames' values encode
  bool motion_frames_blurred = true;    // false for a motion clip of its own (-m)
};

class OwnCoreRenderer final : public FrameRenderer {
 public:
  explicit OwnCoreRenderer(const OwnCoreSettings& settings);
  ~OwnCoreRenderer() override;

  void SetMotionFrames(MotionFrameLookup lookup) override { motion_frames_ = std::move(lookup); }
  // Each frame's motion read through `lookup` instead of measured (null:
  // measured from the motion frames).
  void SetGivenMotion(GivenMotionLookup lookup) { given_motion_ = std::move(lookup); }
  void SetProgressObserver(std::function<void(int32_t current, int32_t total)> observer) override {
    progress_observer_ = std::move(observer);
  }

  // The input itself where there is nothing to blur (an amount of 0, no motion
  // frame at `index`, no neighbour of it, a frame too small for the flow); the
  // input, reported as unblurred, when the core runs out of memory.
  // Frames are rendered in order; a frame that does not follow the one before
  // starts the stream afresh.
  FrameReport RenderFrame(int64_t index, HostFrame& input, HostFrame& output) override;
  // Deep frames both (the companions of `input` and `output`): rendered at
  // their depth, the motion measured on the 8-bit pixels of the motion frames.
  FrameReport RenderMediaFrame(int64_t index, MediaFrame& input, MediaFrame& output) override;

  // The field that the last render blurred along (all zero when it measured
  // none), at the reduced size.
  bool LastMotion(FlowField& field) const override;

  void Finish() override {}

 private:
  // The render of both kinds: `input_image` into `output_image`, the frames the
  // images show; `copy` puts the input into the output (a frame with nothing
  // to blur, or one that came back unblurred).
  FrameReport Render(int64_t index, const HostFrame& input, const ZoImage& input_image,
                     ZoImage& output_image, const std::function<void()>& copy);
  FrameReport RenderThroughStream(int64_t index, const HostFrame& current,
                                  const ZoImage& input, ZoImage& output);
  FrameReport RenderAlongGivenMotion(int64_t index, const ZoImage& input, ZoImage& output);
  void TakeFramesUpTo(int64_t index, const HostFrame& current);
  // The motion source's frame `index`; null when there is none with pixels.
  const HostFrame* MotionFrame(int64_t index) const;

  OwnCoreSettings settings_;
  std::unique_ptr<MotionStream> stream_;
  MotionFrameLookup motion_frames_;
  GivenMotionLookup given_motion_;
  std::unique_ptr<FlowField> given_field_;  // reused from frame to frame
  std::function<void(int32_t, int32_t)> progress_observer_;
  FramePlan plan_;
  bool measured_ = false;  // the last render measured a field
};
