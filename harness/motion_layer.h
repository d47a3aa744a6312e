// The frames the host serves for the layer parameter "Get Motion From Layer":
// frames addressed by host time, handed out by check-out in host-owned buffers
// and returned by check-in.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "hostkit/host_frame.h"
#include "sdk/effect_api.h"

// The layer's frame at a host time, or null when it has none at that time. The
// pointer needs to stay valid only until the call returns: the host copies it.
using LayerSource = std::function<const HostFrame*(int32_t time)>;

class MotionLayer {
 public:
  // Frames come from `source` (replacing the stored frames as the source).
  void SetSource(LayerSource source);
  // Stores a copy of `frame` at `time` and serves the stored frames from now on.
  void SetFrame(int32_t time, const HostFrame& frame);
  // The parameter names no layer: every check-out gives no frame.
  void SetNone(bool none) { none_ = none; }
  // An older host's single buffer: every check-out copies the frame at the
  // current time into one host buffer, so both check-outs of a render get the same
  // address and the previous frame is not visible.
  void SetSharedBuffer(bool shared) { shared_ = shared; }
  bool shared_buffer() const { return shared_; }

  // The layer at `what_time` as a host world (data null, width and height 0 when
  // there is no frame). `current_time` is what a shared-buffer host serves.
  PF_LayerDef CheckOut(int32_t what_time, int32_t current_time);
  // Returns the buffer of a world handed out by CheckOut. False when no
  // outstanding check-out matches it.
  bool CheckIn(const PF_LayerDef& layer);
  // Check-outs not yet checked in.
  int64_t outstanding() const { return outstanding_; }

 private:
  const HostFrame* FrameAt(int32_t time) const;
  PF_LayerDef Lend(const HostFrame& frame);
  bool ReturnBuffer(const void* data);

  LayerSource source_;
  std::map<int32_t, HostFrame> frames_;
  bool none_ = false;
  bool shared_ = false;
  int64_t outstanding_ = 0;
  int64_t outstanding_empty_ = 0;  // outstanding check-outs that had no frame
  HostFrame shared_buffer_;
  int64_t shared_lent_ = 0;
  // Buffers are reused from render to render; a check-out lends one.
  std::vector<std::unique_ptr<HostFrame>> idle_buffers_;
  std::vector<std::unique_ptr<HostFrame>> lent_buffers_;
};
