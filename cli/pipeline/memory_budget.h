// What a run's frames in flight may take beside the effect's own memory: a budget
// in bytes for each stage of the pipeline, turned into a count of frames for the
// frame size at hand. Small frames get several (every stage can run ahead, so no
// core waits for another stage), large ones few (a 4K run stays within its
// memory), and no stage ever gets fewer than it needs to work at all.
#pragma once

#include <algorithm>
#include <cstdint>

namespace memory_budget {

constexpr int64_t kMiB = int64_t{1} << 20;

// Input frames converted into host pixels ahead of the render, beyond the ones
// it compares.
constexpr int64_t kReadAheadBytes = 24 * kMiB;
// Rendered frames waiting for the writer, beyond the one being rendered.
constexpr int64_t kWriteBehindBytes = 24 * kMiB;
// Frames being encoded at once, each in its own encoder.
constexpr int64_t kEncodingBytes = 100 * kMiB;

// How many items of `item_bytes` fit in `budget_bytes`, but at least `at_least`
// and at most `at_most`.
inline int64_t CountWithin(int64_t budget_bytes, int64_t item_bytes, int64_t at_least,
                           int64_t at_most) {
  const int64_t fitting = item_bytes > 0 ? budget_bytes / item_bytes : at_most;
  return std::max(at_least, std::min(fitting, at_most));
}

}  // namespace memory_budget
