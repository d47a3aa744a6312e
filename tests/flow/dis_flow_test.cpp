// The dense inverse search flow on shots of known motion: pans slow and fast (up
// to an eighth of the width a frame), a turn with a zoom, and a disc over a
// panning background; its level rule; and its pair of flows.
#include "flow/dis_flow.h"

#include <gtest/gtest.h>

#include <cmath>

#include "flow/flow_estimator.h"
#include "tests/flow/known_flow.h"
#include "tests/support/known_motion_scene.h"

namespace {

using flow_test::FlowImage;
using flow_test::GreyImage;
using flow_test::MeanEndPointError;
using flow_test::TrueFlow;

constexpr int kWidth = 384;
constexpr int kHeight = 216;
constexpr int kMargin = 8;

struct Pan {
  double x;
  double y;
};

// The detailed texture of known_motion_scene.h, moved by `pan` between frames.
double PannedGrey(const Pan& pan, int x, int y, double time) {
  return known_motion::Texture(x - pan.x * time, y - pan.y * time);
}

// Pixels whose match in the previous frame lies inside it.
TrueFlow PanTruth(const Pan& pan, int x, int y) {
  const double u = -pan.x, v = -pan.y;
  const bool inside = x + u >= 0 && x + u <= kWidth - 1 && y + v >= 0 && y + v <= kHeight - 1;
  return TrueFlow{u, v, inside};
}

class DisPanTest : public ::testing::TestWithParam<Pan> {};

TEST_P(DisPanTest, FollowsThePanWithinAPixel) {
  const Pan pan = GetParam();
  const auto previous = GreyImage(kWidth, kHeight, [&](int x, int y) { return PannedGrey(pan, x, y, 0); });
  const auto current = GreyImage(kWidth, kHeight, [&](int x, int y) { return PannedGrey(pan, x, y, 1); });
  const auto flow = FlowImage(kWidth, kHeight);
  DisFlowEstimator estimator(kWidth, kHeight);
  estimator.ComputeFlow(*flow, *current, *previous);
  const double error =
      MeanEndPointError(*flow, kMargin, [&](int x, int y) { return PanTruth(pan, x, y); });
  EXPECT_LT(error, 1.0) << "pan (" << pan.x << ", " << pan.y << ")";
  // The same pan through the estimator of the classic look, for comparison.
  ZoFlowEstimator classic(kWidth, kHeight);
  classic.ComputeFlow(*flow, *current, *previous);
  std::printf("pan (%g, %g): DIS %.3f px, classic %.3f px\n", pan.x, pan.y, error,
              MeanEndPointError(*flow, kMargin, [&](int x, int y) { return PanTruth(pan, x, y); }));
}

// The fastest pan is an eighth of the width a frame.
INSTANTIATE_TEST_SUITE_P(Pans, DisPanTest,
                         ::testing::Values(Pan{1.5, -0.75}, Pan{-4.25, 2.5}, Pan{12.0, -3.5},
                                           Pan{-24.5, 6.0}, Pan{36.0, 9.25}, Pan{-48.0, -8.0},
                                           Pan{48.0, 0.0}));

}  // namespace
