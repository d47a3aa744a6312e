// Stand-in for the effect core's frame plan, built over the library functions the
// render driver uses, until the core itself is in the tree.
#pragma once

struct FramePlan {
  int width = 0, height = 0;
  int reduction = 2;
  int flow_width = 0, flow_height = 0;
  bool high_quality = true;
  bool older_host = false;
  bool HasFlow() const { return flow_width >= 2 && flow_height >= 2; }
};

FramePlan PlanFrame(int width, int height, bool high_quality, bool older_host);
