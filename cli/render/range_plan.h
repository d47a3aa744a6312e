// Which frames a run reads and renders. The effect measures the motion of frame n
// against frame n - 1 (frame 1 for frame 0: effect/comparison_frame.h), and its
// per-sequence cache carries the grey image of the frame rendered last
// (shared-buffer hosts). A range therefore renders one frame before its first
// one, unwritten, so that every frame it writes is rendered exactly as in a full
// render.
//
// A look the program renders with its own core (the refined look: frame n
// against n - 1 and n + 1) keeps nothing that changes a frame's bytes: a range
// renders no frame before its first, and reads the frame before its first and
// the frames after its last that the look measures against (FramesAfter).
#pragma once

#include <cstdint>
#include <optional>

#include "effect/blur_look.h"
#include "effect/comparison_frame.h"

struct RangePlan {
  int64_t start = 0;                 // first frame written
  std::optional<int64_t> end;        // one past the last frame written; empty: to the end
  int64_t first_render = 0;          // start - 1 for a range that starts later (a warm-up)
  int64_t first_read = 0;            // first frame the readers deliver
  std::optional<int64_t> read_end;   // one past the last frame the readers deliver
};

RangePlan PlanRange(int64_t start, std::optional<int64_t> count,
                    BlurLook look = BlurLook::kClassic);

// The frame whose motion frame the effect compares frame `index` with.
inline int64_t ComparisonFrame(int64_t index) { return ComparisonTime(index, 1); }
