#include "cli/pipeline/range_plan.h"

#include <algorithm>

RangePlan PlanRange(int64_t start, std::optional<int64_t> count) {
  RangePlan plan;
  plan.start = start;
  if (count) plan.end = start + *count;
  plan.first_render = start > 0 ? start - 1 : 0;
  plan.first_read = std::max<int64_t>(0, ComparisonFrame(plan.first_render));
  plan.first_read = std::min(plan.first_read, plan.first_render);
  // Frame 0 is compared with frame 1, which a one-frame range would not read.
  if (plan.end) plan.read_end = std::max<int64_t>(*plan.end, plan.first_render == 0 ? 2 : 0);
  return plan;
}
