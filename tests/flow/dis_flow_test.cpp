// The dense inverse search flow on shots of known motion: pans slow and fast (up
// to an eighth of the width a frame), a turn with a zoom, and a disc over a
// panning background; its level rule; and its pair of flows.
#include "flow/dis_flow.h"

#include <gtest/gtest.h>

#include <cmath>

#include "flow/flow_consistency.h"
#include "flow/flow_estimator.h"
#include "flow/motion_edge_snap.h"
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

// A pan of (x, y) pixels a frame over a frame of width x height, the texture
// enlarged by `scale` as a larger frame of the same shot would show it.
struct Pan {
  double x;
  double y;
  int width = kWidth;
  int height = kHeight;
  double scale = 1.0;
};

// The detailed texture of known_motion_scene.h, moved by `pan` between frames.
double PannedGrey(const Pan& pan, int x, int y, double time) {
  return known_motion::Texture((x - pan.x * time) / pan.scale, (y - pan.y * time) / pan.scale);
}

// Pixels whose match in the previous frame lies inside it.
TrueFlow PanTruth(const Pan& pan, int x, int y) {
  const double u = -pan.x, v = -pan.y;
  const bool inside =
      x + u >= 0 && x + u <= pan.width - 1 && y + v >= 0 && y + v <= pan.height - 1;
  return TrueFlow{u, v, inside};
}

class DisPanTest : public ::testing::TestWithParam<Pan> {};

TEST_P(DisPanTest, FollowsThePanWithinAPixel) {
  const Pan pan = GetParam();
  const int w = pan.width, h = pan.height;
  const auto previous = GreyImage(w, h, [&](int x, int y) { return PannedGrey(pan, x, y, 0); });
  const auto current = GreyImage(w, h, [&](int x, int y) { return PannedGrey(pan, x, y, 1); });
  const auto flow = FlowImage(w, h);
  DisFlowEstimator estimator(w, h);
  estimator.ComputeFlow(*flow, *current, *previous);
  const double error =
      MeanEndPointError(*flow, kMargin, [&](int x, int y) { return PanTruth(pan, x, y); });
  EXPECT_LT(error, 1.0) << "pan (" << pan.x << ", " << pan.y << ")";
  // The same pan through the estimator of the classic look, for comparison.
  ZoFlowEstimator classic(w, h);
  classic.ComputeFlow(*flow, *current, *previous);
  std::printf("%d x %d, pan (%g, %g): DIS %.3f px, classic %.3f px\n", w, h, pan.x, pan.y, error,
              MeanEndPointError(*flow, kMargin, [&](int x, int y) { return PanTruth(pan, x, y); }));
}

// The fastest pan is an eighth of the width a frame; the last two are the flow
// of 1080p (half size) under pans of 120 and 240 pixels a frame.
INSTANTIATE_TEST_SUITE_P(Pans, DisPanTest,
                         ::testing::Values(Pan{1.5, -0.75}, Pan{-4.25, 2.5}, Pan{12.0, -3.5},
                                           Pan{-24.5, 6.0}, Pan{36.0, 9.25}, Pan{-48.0, -8.0},
                                           Pan{48.0, 0.0}, Pan{-60.0, 10.0, 960, 540, 3.0},
                                           Pan{120.0, 20.0, 960, 540, 3.0}));

}  // namespace

namespace {

using known_motion::Motion;
using known_motion::Scene;

constexpr int kSceneWidth = 320;
constexpr int kSceneHeight = 240;

std::unique_ptr<ZoImage> SceneGrey(const Scene& scene, double time) {
  return GreyImage(scene.width, scene.height,
                   [&](int x, int y) { return known_motion::GreyAt(scene, x, y, time); });
}

// The true flow from the frame at time 1 to the frame at time 0.
TrueFlow SceneTruth(const Scene& scene, int x, int y) {
  const double scale = scene.width / 320.0;
  double u = 0.0, v = 0.0;
  bool counts = true;
  switch (scene.motion) {
    case Motion::kTranslate:
      u = -known_motion::kTranslateX * scale;
      v = -known_motion::kTranslateY * scale;
      break;
    case Motion::kRotateZoom: {
      const double cx = scene.width * 0.5, cy = scene.height * 0.5;
      const double size = std::exp(known_motion::kZoomPerFrame);
      const double c = std::cos(known_motion::kTurnPerFrame);
      const double s = std::sin(known_motion::kTurnPerFrame);
      const double px = (x - cx) / size, py = (y - cy) / size;
      u = cx + c * px + s * py - x;
      v = cy - s * px + c * py - y;
      break;
    }
    case Motion::kPan:
      u = -scene.pan_x;
      v = -scene.pan_y;
      break;
    case Motion::kLayers: {
      const known_motion::Disc now = DiscAt(scene, 1.0), before = DiscAt(scene, 0.0);
      const bool on_disc = now.DistanceToEdge(x, y) < 0.0;
      u = -(on_disc ? known_motion::kDiscX : known_motion::kPanX) * scale;
      v = -(on_disc ? known_motion::kDiscY : known_motion::kPanY) * scale;
      // Near the outline, and background hidden a frame before, have no one truth.
      counts = std::fabs(now.DistanceToEdge(x, y)) > 2.0 &&
               (on_disc || before.DistanceToEdge(x + u, y + v) > 1.0);
      break;
    }
  }
  counts = counts && x + u >= 0 && x + u <= scene.width - 1 && y + v >= 0 &&
           y + v <= scene.height - 1;
  return TrueFlow{u, v, counts};
}

class DisSceneTest : public ::testing::TestWithParam<Motion> {};

TEST_P(DisSceneTest, MeanEndPointErrorUnderAPixel) {
  const Scene scene{GetParam(), kSceneWidth, kSceneHeight};
  const auto previous = SceneGrey(scene, 0.0);
  const auto current = SceneGrey(scene, 1.0);
  const auto flow = FlowImage(scene.width, scene.height);
  DisFlowEstimator estimator(scene.width, scene.height);
  estimator.ComputeFlow(*flow, *current, *previous);
  const auto truth = [&](int x, int y) { return SceneTruth(scene, x, y); };
  const double error = MeanEndPointError(*flow, kMargin, truth);
  EXPECT_LT(error, 1.0) << known_motion::NameOf(scene.motion);
  ZoFlowEstimator classic(scene.width, scene.height);
  classic.ComputeFlow(*flow, *current, *previous);
  std::printf("%s: DIS %.3f px, classic %.3f px\n", known_motion::NameOf(scene.motion), error,
              MeanEndPointError(*flow, kMargin, truth));
}

INSTANTIATE_TEST_SUITE_P(Scenes, DisSceneTest,
                         ::testing::Values(Motion::kTranslate, Motion::kRotateZoom,
                                           Motion::kLayers));

}  // namespace

namespace {

// The layers scene's flows between the frames at times 1 and 0, each way.
struct LayersFlows {
  Scene scene{Motion::kLayers, kSceneWidth, kSceneHeight};
  std::unique_ptr<ZoImage> previous = SceneGrey(scene, 0.0);
  std::unique_ptr<ZoImage> current = SceneGrey(scene, 1.0);
  std::unique_ptr<ZoImage> backward = FlowImage(scene.width, scene.height);  // current -> previous
  std::unique_ptr<ZoImage> forward = FlowImage(scene.width, scene.height);   // previous -> current
  LayersFlows() {
    DisFlowEstimator estimator(scene.width, scene.height);
    estimator.ComputeFlow(*backward, *current, *previous);
    estimator.ComputeFlow(*forward, *previous, *current);
  }
};

// Background at time 1 that the disc hid at time 0: it has no match.
bool Uncovered(const Scene& scene, int x, int y) {
  const TrueFlow t = SceneTruth(scene, x, y);
  const known_motion::Disc now = DiscAt(scene, 1.0), before = DiscAt(scene, 0.0);
  return now.DistanceToEdge(x, y) > 1.0 && before.DistanceToEdge(x + t.u, y + t.v) < -1.0;
}

// Farther than `distance` from the disc's outline at both times.
bool FarFromTheDisc(const Scene& scene, int x, int y, double distance) {
  return std::fabs(DiscAt(scene, 1.0).DistanceToEdge(x, y)) > distance &&
         std::fabs(DiscAt(scene, 0.0).DistanceToEdge(x, y)) > distance;
}

TEST(DisOcclusionTest, MaskMarksTheUncoveredBandAndTrustsTheRest) {
  const LayersFlows flows;
  const Scene& scene = flows.scene;
  ZoImage mask(scene.width, scene.height, 1, ZoFloat, 0);
  const ConsistencyCount count = MarkInconsistentMotion(*flows.backward, *flows.forward, mask);
  int band = 0, band_marked = 0, far = 0, far_marked = 0;
  for (int y = kMargin; y < scene.height - kMargin; ++y) {
    for (int x = kMargin; x < scene.width - kMargin; ++x) {
      const bool marked = flow_test::Get(mask, x, y) == kMotionInconsistent;
      if (Uncovered(scene, x, y)) {
        ++band;
        band_marked += marked ? 1 : 0;
      } else if (FarFromTheDisc(scene, x, y, 4.0) && SceneTruth(scene, x, y).counts) {
        ++far;
        far_marked += marked ? 1 : 0;
      }
    }
  }
  ASSERT_GT(band, 0);
  std::printf("uncovered band %d px, %.1f%% marked; elsewhere %.2f%% marked; untrusted %.2f%%\n",
              band, 100.0 * band_marked / band, 100.0 * far_marked / far,
              100.0 * count.UntrustedFraction());
  EXPECT_GT(band_marked, band / 2);
  EXPECT_LT(far_marked, far / 50);
  EXPECT_EQ(count.pixels, static_cast<int64_t>(scene.width) * scene.height);
  EXPECT_GT(count.UntrustedFraction(), 0.0);
}

// The mean end-point error within `distance` of the disc's outline at time 1.
double ErrorNearTheOutline(const Scene& scene, const ZoImage& flow, double distance) {
  return MeanEndPointError(flow, kMargin, [&](int x, int y) {
    TrueFlow t = SceneTruth(scene, x, y);
    const double d = std::fabs(DiscAt(scene, 1.0).DistanceToEdge(x, y));
    t.counts = d > 1.0 && d <= distance && !Uncovered(scene, x, y);
    return t;
  });
}

TEST(DisEdgeSnapTest, PullsTheMotionEdgeOntoTheDiscOutline) {
  const LayersFlows flows;
  const Scene& scene = flows.scene;
  ZoImage mask(scene.width, scene.height, 1, ZoFloat, 0);
  MarkInconsistentMotion(*flows.backward, *flows.forward, mask);
  const double before = ErrorNearTheOutline(scene, *flows.backward, 6.0);
  SnapMotionEdges(*flows.backward, *flows.current, mask);
  const double after = ErrorNearTheOutline(scene, *flows.backward, 6.0);
  std::printf("error within 6 px of the outline: %.3f px before, %.3f px after\n", before, after);
  EXPECT_LT(after, before);
  EXPECT_LT(MeanEndPointError(*flows.backward, kMargin,
                              [&](int x, int y) { return SceneTruth(scene, x, y); }),
            1.0);
}

}  // namespace

namespace {

struct LevelCase {
  int width;
  int height;
  int coarsest;
};

class DisLevelTest : public ::testing::TestWithParam<LevelCase> {};

// The coarsest level brings an eighth of the width within a quarter patch (2 px),
// unless a side would drop below a patch first; never finer than level 1.
TEST_P(DisLevelTest, CoarsestLevelReachesAnEighthOfTheWidth) {
  const LevelCase c = GetParam();
  EXPECT_EQ(DisFlowEstimator::CoarsestLevelFor(c.width, c.height, DisSettings()), c.coarsest)
      << c.width << " x " << c.height;
  // Whatever the size, the flow stays inside its buffers and is finite.
  const auto grey = GreyImage(c.width, c.height, [](int x, int y) {
    return known_motion::Texture(x, y);
  });
  const auto flow = FlowImage(c.width, c.height);
  DisFlowEstimator estimator(c.width, c.height);
  estimator.ComputeFlow(*flow, *grey, *grey);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      ASSERT_TRUE(std::isfinite(flow_test::Get(*flow, x, y, 0)) &&
                  std::isfinite(flow_test::Get(*flow, x, y, 1)))
          << "(" << x << ", " << y << ")";
}

INSTANTIATE_TEST_SUITE_P(Sizes, DisLevelTest,
                         ::testing::Values(LevelCase{960, 540, 6}, LevelCase{1920, 1080, 7},
                                           LevelCase{320, 240, 4}, LevelCase{480, 270, 5},
                                           LevelCase{960, 40, 2}, LevelCase{40, 960, 2},
                                           LevelCase{9, 7, 1}, LevelCase{1, 1, 0},
                                           LevelCase{3, 2, 1}));

TEST(DisInputTest, RefusesImagesOfAnotherShapeAndLeavesTheOutput) {
  DisFlowEstimator estimator(64, 48);
  const auto grey = GreyImage(64, 48, [](int x, int y) { return x + y; });
  const auto small = GreyImage(63, 48, [](int x, int y) { return x + y; });
  const auto flow = FlowImage(64, 48);
  flow_test::FillWith(*flow, [](int, int, int) { return 7.0; });
  const auto untouched = FlowImage(64, 48);
  flow_test::FillWith(*untouched, [](int, int, int) { return 7.0; });
  estimator.ComputeFlow(*flow, *grey, *small);
  estimator.ComputeFlowPair(*flow, *flow, *small, *grey, *grey);
  ZoImage one_channel(64, 48, 1, ZoFloat, 0);
  estimator.ComputeFlow(one_channel, *grey, *grey);
  EXPECT_TRUE(flow_test::SameFloats(*flow, *untouched));
}

}  // namespace
