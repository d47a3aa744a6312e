/*
 * Each slot pairs a copy of a motion frame with a flag saying whether it counts and a blur source
 * made from it on demand. Keep fills the slot of one role, Advance turns the slots round as the
 * stream moves on, and Forget clears the flags without freeing the copies. A let-go slot still has
 * its old pixels, so readers must go by the flag, as Held and SourceOf do.
 */
#include "effect/neighbour_colours.h"

#include <utility>

namespace {

bool IsPlannedHostFrame(const ZoImage& frame, const FramePlan& plan) {
  return frame.channels == 4 && frame.type == ZoUInt8 && frame.data != nullptr &&
         frame.width == plan.width && frame.height == plan.height && frame.width > 0 &&
         frame.height > 0;
}

}  // namespace

void NeighbourColours::Keep(GreyRole role, const FramePlan& plan, const ZoImage& frame) {
  Slot& slot = SlotOf(role);
  // Let go before anything can throw, so a failed allocation leaves the role empty instead of
  // showing the old frame.
  slot.held = false;
  slot.source.reset();
  if (!IsPlannedHostFrame(frame, plan)) return;
  if (slot.copy == nullptr || slot.copy->width != plan.width || slot.copy->height != plan.height) {
    slot.copy.reset();
    slot.copy.reset(new ZoImage(plan.width, plan.height, 4, ZoUInt8, 0));
  }
  slot.copy->CopyPartFrom(0, 0, frame, 0, 0, frame.width, frame.height);
  slot.held = true;
}

void NeighbourColours::Advance() {
  // The slot of the frame before is reused for the one after.
  std::swap(slots_[0], slots_[1]);
  // Slots holding (A, B, C) become (B, A, C), then (B, C, A).
  std::swap(slots_[1], slots_[2]);
  slots_[2].held = false;
  slots_[2].source.reset();
}

void NeighbourColours::Forget() {
  for (Slot& slot : slots_) {
    slot.held = false;
    slot.source.reset();
  }
}

const ZoImage* NeighbourColours::Held(GreyRole role) const {
  const Slot& slot = slots_[static_cast<int>(role)];
  return slot.held ? slot.copy.get() : nullptr;
}

NeighbourFrames NeighbourColours::Around() const {
  NeighbourFrames frames;
  frames.previous = Held(GreyRole::kPrevious);
  frames.next = Held(GreyRole::kNext);
  return frames;
}

const ZoImage* NeighbourColours::SourceOf(GreyRole role, const FramePlan& plan) {
  Slot& slot = SlotOf(role);
  if (!slot.held) return nullptr;
  if (slot.source == nullptr) slot.source = MakeNeighbourSource(plan, slot.copy.get());
  if (slot.source == nullptr) return nullptr;
  return &slot.source->image();
}

NeighbourFrames NeighbourColours::SourcesAround(const FramePlan& plan) {
  NeighbourFrames frames;
  frames.previous = SourceOf(GreyRole::kPrevious, plan);
  frames.next = SourceOf(GreyRole::kNext, plan);
  return frames;
}
