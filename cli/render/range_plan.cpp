#include "cli/render/range_plan.h"

#include <algorithm>

RangePlan PlanRange(int64_t start, std::optional<int64_t> count, BlurLook look) {
  RangePlan plan;
  plan.start = start;
  if (count) plan.end = start + *count;
  if (!TraitsOf(look).host_module_renders) {
    // Rendered by the program's own core, which keeps nothing that changes a
    // frame's bytes: no warm-up, the neighbours on both sides read.
    plan.first_render = start;
    plan.first_read = start > 0 ? start - 1 : 0;
    if (plan.end) plan.read_end = *plan.end + FramesAfter(look);
    return plan;
  }
  plan.first_render = start > 0 ? start - 1 : 0;
  plan.first_read = std::max<int64_t>(0, ComparisonFrame(plan.first_render));
  plan.first_read = std::min(plan.first_read, plan.first_render);
  // Frame 0 is compared with frame 1, which a one-frame range would not read.
  if (plan.end) plan.read_end = std::max<int64_t>(*plan.end, plan.first_render == 0 ? 2 : 0);
  return plan;
}
