// The refined look rendered with the effect core's motion session, in the
// program itself: the host module renders the classic look only, and its
// parameters and bytes stay exactly as they are. For frame n the session
// measures the motion at the frame against frames n - 1 and n + 1 of the motion
// source (each frame's grey image made once and kept while it is a neighbour)
// and blurs with midpoint samples along it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "cli/render/frame_renderer.h"
#include "effect/frame_plan.h"

class MotionSequence;
class ZoImage;

struct RefinedSettings {
  float amount = 1.0f;  // as the host would deliver it: through its 16.16 fixed value
  bool high_quality = true;
  bool older_host = false;  // no premultiplying, as for a host of version below 12
  // The motion is measured for the flow outputs even where nothing is blurred
  // (an amount of 0), as the classic look's --flow-out measures its flow.
  bool motion_wanted = false;
};

class RefinedRenderer final : public FrameRenderer {
 public:
  explicit RefinedRenderer(const RefinedSettings& settings);
  ~RefinedRenderer() override;

  void SetMotionFrames(MotionFrameLookup lookup) override { motion_frames_ = std::move(lookup); }
  void SetProgressObserver(std::function<void(int32_t current, int32_t total)> observer) override {
    progress_observer_ = std::move(observer);
  }

  // The input itself where there is nothing to blur (an amount of 0, no motion
  // frame at `index`, no neighbour of it, a frame too small for the flow); the
  // input, reported as unblurred, when the core runs out of memory.
  FrameReport RenderFrame(int64_t index, HostFrame& input, HostFrame& output) override;

  // The motion at the frame that the last render blurred along (all zero when it
  // measured none), at the reduced size.
  bool LastMotion(FlowField& field) const override;

  void Finish() override {}

 private:
  FrameReport MeasureAndBlur(int64_t index, const HostFrame& current, HostFrame& input,
                             HostFrame& output);
  void MakeNeighbourGreys(int64_t index, const HostFrame& current);

  RefinedSettings settings_;
  std::unique_ptr<MotionSequence> motion_;
  MotionFrameLookup motion_frames_;
  std::function<void(int32_t, int32_t)> progress_observer_;
  FramePlan plan_;
  std::optional<int64_t> last_index_;  // the frame whose greys the session moved on from
  bool measured_ = false;              // the last render measured a motion
};
