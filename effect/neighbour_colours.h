// The colours of the frames around the one a stream renders, for the refined
// look's blur, which takes what falls off the frame from the frames before and
// after (blur/midpoint_blur.h). Each motion frame (an 8-bit host frame) is
// copied as it is when the stream takes it, so the client need keep no frame
// but the one it renders. The 8-bit blur reads a neighbour as a BlurSource
// (premultiplied for a current host), made once a frame when it is first
// needed and kept while the frame is a neighbour; the deep blur converts the
// copies itself (BlurFrameDeep). At most three frames are held, before, at and
// after the frame rendered next, with the sources of two: 4 bytes a pixel each,
// about 41 MB at 1920 x 1080.
#pragma once

#include <memory>

#include "blur/motion_blur_driver.h"
#include "effect/frame_blur.h"
#include "effect/frame_plan.h"
#include "effect/motion_sequence.h"
#include "image/zo_image.h"

class NeighbourColours {
 public:
  // A copy of `frame` as the frame of `role`, when it is a host frame of the
  // plan's size; otherwise that role holds none, and the blur holds its samples
  // to the frame there. Throws ZoErr / std::bad_alloc, holding none for `role`.
  void Keep(GreyRole role, const FramePlan& plan, const ZoImage& frame);
  // The frame at becomes the one before, the one after the one at.
  void Advance();
  // Every frame let go (the copies' memory kept for the next ones).
  void Forget();
  // The copies of the frames before and after the one at, where they are held.
  NeighbourFrames Around() const;
  // The same as the 8-bit blur's sources of `plan`. Throws ZoErr /
  // std::bad_alloc.
  NeighbourFrames SourcesAround(const FramePlan& plan);

 private:
  struct Slot {
    std::unique_ptr<ZoImage> copy;
    std::unique_ptr<BlurSource> source;  // of `copy`, once made
    bool held = false;
  };
  Slot& SlotOf(GreyRole role) { return slots_[static_cast<int>(role)]; }
  const ZoImage* Held(GreyRole role) const;
  const ZoImage* SourceOf(GreyRole role, const FramePlan& plan);

  Slot slots_[3];
};
