// The built-in sample shot for --demo: a textured brick-and-moss background under
// a camera that pans slowly and then whips fast, with three textured objects
// that move, turn and pass each other -- a chequered square spinning across, a
// striped wheel rolling the other way and a banded capsule falling diagonally.
// Every frame is computed from its number alone, so the shot is the same on every
// run and needs no footage.
#pragma once

#include "cli/media/frame_source.h"

class DemoShot : public FrameSource {
 public:
  static constexpr int32_t kWidth = 960;
  static constexpr int32_t kHeight = 540;
  static constexpr int64_t kFrameCount = 64;  // 2.56 s at 25 frames a second
  // The frame shown in the before-and-after still: mid-pan, objects crossing.
  static constexpr int64_t kStillFrame = 40;

  DemoShot();

  const StreamInfo& info() const override { return info_; }
  int64_t next_index() const override { return next_index_; }
  bool ReadFrame(HostFrame* frame) override;

  // Draws frame `index` (0 to kFrameCount - 1) into `frame` (kWidth x kHeight).
  static void DrawFrame(int64_t index, HostFrame& frame);

 private:
  StreamInfo info_;
  int64_t next_index_ = 0;
};

// The still beside a demo output: the input on the left half, the rendered frame
// on the right, a thin white line between them. Both frames are the same size.
void ComposeBeforeAfter(const HostFrame& before, const HostFrame& after, HostFrame& still);

// Where the still goes: "demo.mp4" -> "demo-before-after.png"; for a sequence
// pattern "out/shot_%04d.png" -> "out/shot-before-after.png".
std::string BeforeAfterPath(const std::string& output);
