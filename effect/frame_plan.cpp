/*
 * Derives the flow size from the frame size and quality, and compares plans so that a caller can
 * tell whether what it made for one still fits another.
 */
#include "effect/frame_plan.h"

namespace {

constexpr int kHighQualityReduction = 2;
constexpr int kLowQualityReduction = 4;
constexpr int kFirstCurrentHostVersion = 12;
constexpr int kSmallestFlowSide = 2;

}  // namespace

bool FramePlan::HasFlow() const {
  // At low quality a side of 7 pixels reduces to 1 and has no flow, while 8 reduces to 2 and has.
  return flow_width >= kSmallestFlowSide && flow_height >= kSmallestFlowSide;
}

bool operator==(const FramePlan& a, const FramePlan& b) {
  // A field added to FramePlan belongs here too, or MotionSequence::Replan would keep images made
  // for a different plan.
  return a.width == b.width && a.height == b.height && a.reduction == b.reduction &&
         a.flow_width == b.flow_width && a.flow_height == b.flow_height &&
         a.high_quality == b.high_quality && a.older_host == b.older_host;
}

bool operator!=(const FramePlan& a, const FramePlan& b) { return !(a == b); }

FramePlan PlanFrame(int width, int height, bool high_quality, bool older_host) {
  FramePlan plan;
  plan.width = width;
  plan.height = height;
  plan.reduction = high_quality ? kHighQualityReduction : kLowQualityReduction;
  // Integer division drops the remainder: a width of 1921 at reduction 2 gives 960.
  plan.flow_width = width / plan.reduction;
  plan.flow_height = height / plan.reduction;
  plan.high_quality = high_quality;
  plan.older_host = older_host;
  return plan;
}

bool IsOlderHost(int host_major_version) { return host_major_version < kFirstCurrentHostVersion; }
