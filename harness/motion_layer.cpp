/*
 * Lends layer frames to an effect and keeps count of what has not come back. CheckOut finds a
 * frame through FrameAt, then copies it into the shared buffer or, through Lend, into a pooled
 * one. CheckIn recognises a loan by its data address alone and puts a pooled buffer back among the
 * idle ones. Between calls, outstanding_ equals the empty check-outs plus the shared loans plus
 * the lent buffers.
 */
#include "harness/motion_layer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Copies `source` into `destination`, keeping the destination's bytes where they
// are when the layout matches (a host's buffer keeps its address).
void CopyFrameInto(HostFrame& destination, const HostFrame& source) {
  const bool same_layout = destination.width() == source.width() &&
                           destination.height() == source.height() &&
                           destination.rowbytes() == source.rowbytes();
  if (!same_layout) {
    destination = source;
    return;
  }
  if (source.byte_count() != 0) {
    std::memcpy(destination.bytes(), source.bytes(), source.byte_count());
  }
}

}  // namespace

void MotionLayer::SetSource(LayerSource source) {
  source_ = std::move(source);
  frames_.clear();
}

void MotionLayer::SetFrame(int32_t time, const HostFrame& frame) {
  // FrameAt prefers a source over stored frames, so the source must go for this frame to be
  // served.
  source_ = nullptr;
  frames_[time] = frame;
}

const HostFrame* MotionLayer::FrameAt(int32_t time) const {
  if (none_) return nullptr;
  const HostFrame* frame = nullptr;
  if (source_) {
    frame = source_(time);
  } else {
    // Times match exactly: with frames stored at 0 and 10, time 5 has none.
    auto found = frames_.find(time);
    if (found != frames_.end()) frame = &found->second;
  }
  return (frame != nullptr && !frame->empty()) ? frame : nullptr;
}

PF_LayerDef MotionLayer::CheckOut(int32_t what_time, int32_t current_time) {
  // Counted before the lookup, because a check-out without a frame must be checked in too.
  ++outstanding_;
  const HostFrame* frame = FrameAt(shared_ ? current_time : what_time);
  if (frame == nullptr) {
    ++outstanding_empty_;
    return PF_LayerDef{};
  }
  if (shared_) {
    // While the one buffer is lent out it must keep its address; it already holds
    // the current frame from the first check-out.
    if (shared_lent_ == 0) CopyFrameInto(shared_buffer_, *frame);
    ++shared_lent_;
    return shared_buffer_.AsLayer();
  }
  return Lend(*frame);
}

PF_LayerDef MotionLayer::Lend(const HostFrame& frame) {
  std::unique_ptr<HostFrame> buffer;
  auto same_size = std::find_if(idle_buffers_.begin(), idle_buffers_.end(), [&](const auto& idle) {
    return idle->width() == frame.width() && idle->height() == frame.height() &&
           idle->rowbytes() == frame.rowbytes();
  });
  // With no idle buffer of the same layout, the first idle one is taken and CopyFrameInto gives it
  // the new layout, so a change of frame size reuses the pool instead of growing it.
  if (same_size == idle_buffers_.end() && !idle_buffers_.empty()) same_size = idle_buffers_.begin();
  if (same_size != idle_buffers_.end()) {
    buffer = std::move(*same_size);
    idle_buffers_.erase(same_size);
  } else {
    buffer = std::make_unique<HostFrame>();
  }
  CopyFrameInto(*buffer, frame);
  // The vector holds pointers, so its growth does not move the frames whose addresses are already
  // lent out.
  lent_buffers_.push_back(std::move(buffer));
  return lent_buffers_.back()->AsLayer();
}

bool MotionLayer::ReturnBuffer(const void* data) {
  if (shared_lent_ > 0 && data == shared_buffer_.bytes()) {
    --shared_lent_;
    return true;
  }
  auto lent = std::find_if(lent_buffers_.begin(), lent_buffers_.end(),
                           [&](const auto& buffer) { return buffer->bytes() == data; });
  // A pooled buffer returned twice fails here the second time, as it has already moved to the idle
  // list, and CheckIn then leaves outstanding_ as it was.
  if (lent == lent_buffers_.end()) return false;
  idle_buffers_.push_back(std::move(*lent));
  lent_buffers_.erase(lent);
  return true;
}

bool MotionLayer::CheckIn(const PF_LayerDef& layer) {
  bool matched = false;
  if (layer.data == nullptr) {
    matched = outstanding_empty_ > 0;
    if (matched) --outstanding_empty_;
  } else {
    matched = ReturnBuffer(layer.data);
  }
  if (matched) --outstanding_;
  return matched;
}
