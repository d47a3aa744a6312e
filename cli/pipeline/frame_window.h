// The few decoded frames around the one being rendered, pulled in order from a
// reader's queue: the effect needs the current frame and the one before it (the
// one after, at frame 0), so frames are kept until the render has moved past them.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/pipeline/frame_pool.h"
#include "cli/pipeline/frame_queue.h"

struct IndexedFrame {
  int64_t index = 0;
  SharedFrame frame;
};

using FrameQueue = BoundedQueue<IndexedFrame>;

class FrameWindow {
 public:
  explicit FrameWindow(FrameQueue& queue) : queue_(queue) { frames_.reserve(8); }

  // Frame `index`, reading ahead up to it; null when the clip ends before it.
  const SharedFrame* At(int64_t index) {
    while (!ended_ && (frames_.empty() || frames_.back().index < index)) {
      std::optional<IndexedFrame> next = queue_.Pop();
      if (!next) {
        ended_ = true;
        break;
      }
      frames_.push_back(std::move(*next));
    }
    return Find(index);
  }

  // Frame `index` if it has been read already; never waits.
  const SharedFrame* Find(int64_t index) const {
    for (const IndexedFrame& held : frames_) {
      if (held.index == index) return &held.frame;
    }
    return nullptr;
  }

  // Lets go of every frame before `index` (back to its pool).
  void DropBefore(int64_t index) {
    size_t keep = 0;
    while (keep < frames_.size() && frames_[keep].index < index) ++keep;
    frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(keep));
  }

 private:
  FrameQueue& queue_;
  std::vector<IndexedFrame> frames_;  // consecutive indices, oldest first
  bool ended_ = false;
};
