// The looks a frame can be blurred with: for each its name as the clients spell
// it, the frames it measures against, the field it blurs along and its blur.
// Option lists, help texts and error messages are made from this table, and the
// motion stream (effect/motion_stream.h), range planning and reading ahead ask
// it what a look needs, so a new look is an entry here and its steps in effect/
// and blur/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class BlurLook {
  // The host module's look: samples from end to end of the flow against the
  // previous frame.
  kClassic,
  // Midpoint samples along the motion at the frame itself, measured against
  // both neighbours (effect/frame_motion.h, blur/midpoint_blur.h).
  kRefined,
};

// The field a look blurs a frame along.
enum class LookField {
  // The flow against the frame before (for a frame without one, the frame after).
  kFlowAgainstComparisonFrame,
  // The motion at the frame itself, from the flows against both neighbours.
  kMotionAtFrame,
};

// The flow estimator a look measures with.
enum class LookFlow {
  // The host module's coarse-to-fine Lucas-Kanade (flow/flow_estimator.h).
  kLucasKanade,
  // Dense inverse search (flow/dis_flow.h), its pyramid deep enough for fast
  // pans, with the consistency check and the boundary pass.
  kDenseInverseSearch,
};

// How a look samples along the field.
enum class LookBlur {
  kEndToEnd,   // 2k - 1 points, both ends included (blur/flow_motion_blur.h)
  kMidpoints,  // the midpoints of as many equal parts (blur/midpoint_blur.h)
};

struct LookTraits {
  BlurLook look;
  const char* name;
  // Every frame is measured against the frame after it too, so it is rendered
  // once that frame is there (or the stream has ended). Otherwise only a frame
  // without a frame before it waits for the one after.
  bool waits_for_next;
  LookField field;
  LookFlow flow;
  LookBlur blur;
  // The host module renders this look (a program renders the others with its
  // own core); a host's per-sequence cache carries over from frame to frame.
  bool host_module_renders;
  // The look blurs deep frames (effect/deep_frame.h) at their depth, and in
  // linear light when asked; a look without it blurs 8-bit host frames only.
  bool blurs_deep;
};

// Every look, the default (the host module's) first.
const std::vector<LookTraits>& AllLooks();
const LookTraits& TraitsOf(BlurLook look);

const char* LookName(BlurLook look);

// The look named `name`; false, `look` untouched, for any other name.
bool ParseLook(const std::string& name, BlurLook* look);

// The names of the looks in table order.
std::vector<std::string> LookNames();

// The names of the looks for which `keep` holds (all without it), each in
// `quote`, joined by `between` and the last by `before_last`; the default look's
// name is followed by `default_mark`. E.g. "\"classic\" or \"refined\"".
std::string JoinedLookNames(const std::string& quote, const std::string& between,
                            const std::string& before_last,
                            const std::string& default_mark = std::string(),
                            bool (*keep)(const LookTraits&) = nullptr);

// How many frames after a frame its render measures against (the frames a
// reader must deliver past a range, and hold ahead of the render).
int64_t FramesAfter(BlurLook look);
