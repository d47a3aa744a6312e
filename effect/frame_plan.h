// The sizes and modes one output frame is rendered with: the one place of the
// reduction rule and of what makes a host an older one.
#pragma once

// The sizes and modes one frame is rendered with.
struct FramePlan {
  int width = 0, height = 0;            // the output frame
  int reduction = 2;                    // 2 at high quality, 4 at low
  int flow_width = 0, flow_height = 0;  // width / reduction, height / reduction
  bool high_quality = true;
  bool older_host = false;              // no premultiplying: grey and blur of the pixels as delivered
  // The flow needs at least 2 x 2 reduced pixels; a smaller frame stays unblurred.
  bool HasFlow() const;
};

bool operator==(const FramePlan& a, const FramePlan& b);
bool operator!=(const FramePlan& a, const FramePlan& b);

// High quality reduces the frame by 2 for the flow, low quality by 4.
FramePlan PlanFrame(int width, int height, bool high_quality, bool older_host);

// A host of interface version below 12 hands out straight pixels and wants them
// back so: the effect neither premultiplies nor unpremultiplies for it.
bool IsOlderHost(int host_major_version);
