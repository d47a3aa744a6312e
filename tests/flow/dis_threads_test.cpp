// The dense inverse search, the consistency mask and the boundary pass give the
// one-thread bytes at every thread count, on an odd size; and a pair of flows
// gives the bytes of two single flows.
#include <gtest/gtest.h>

#include <memory>

#include "flow/dis_flow.h"
#include "flow/flow_consistency.h"
#include "flow/motion_edge_snap.h"
#include "image/worker_threads.h"
#include "tests/flow/known_flow.h"
#include "tests/support/known_motion_scene.h"

namespace {

using flow_test::FlowImage;
using flow_test::GreyImage;
using flow_test::SameFloats;

// Neither side divides evenly by the 2, 3 or 7 threads tried below: 197 rows leave 1, 2 and 1
// over, so the work cannot fall into equal shares.
constexpr int kWidth = 331;
constexpr int kHeight = 197;

std::unique_ptr<ZoImage> LayersGrey(double time) {
  const known_motion::Scene scene{known_motion::Motion::kLayers, kWidth, kHeight};
  return GreyImage(kWidth, kHeight,
                   [&](int x, int y) { return known_motion::GreyAt(scene, x, y, time); });
}

// Everything the refined look's flow makes of frames 0, 1 and 2.
struct Results {
  // From frame 1 to frame 0. RunAt snaps it in place, so the bytes compared are those after the
  // boundary pass.
  std::unique_ptr<ZoImage> backward = FlowImage(kWidth, kHeight);
  std::unique_ptr<ZoImage> forward = FlowImage(kWidth, kHeight);
  // From frame 0 to frame 1, the way opposite to backward, which the consistency check needs
  // beside it.
  std::unique_ptr<ZoImage> reverse = FlowImage(kWidth, kHeight);
  std::unique_ptr<ZoImage> mask = std::make_unique<ZoImage>(kWidth, kHeight, 1, ZoFloat, 0);
  ConsistencyCount count;
};

Results RunAt(int threads) {
  StartWorkerThreads(threads);
  const auto previous = LayersGrey(0.0), current = LayersGrey(1.0), next = LayersGrey(2.0);
  Results r;
  DisFlowEstimator estimator(kWidth, kHeight);
  estimator.ComputeFlowPair(*r.backward, *r.forward, *current, *previous, *next);
  estimator.ComputeFlow(*r.reverse, *previous, *current);
  // The mask has to come first: the snap below rewrites backward and takes the finished mask as
  // input.
  r.count = MarkInconsistentMotion(*r.backward, *r.reverse, *r.mask);
  SnapMotionEdges(*r.backward, *current, *r.mask);
  return r;
}

class DisThreadsTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so no test hands its workers on to the next one.
  void TearDown() override { StopWorkerThreads(); }
};

// SameFloats compares bits, so even a last-digit change from adding the same numbers in another
// order fails.
TEST_F(DisThreadsTest, EveryThreadCountGivesTheOneThreadBytes) {
  const Results one = RunAt(1);
  for (int threads : {2, 3, 7}) {
    const Results many = RunAt(threads);
    EXPECT_TRUE(SameFloats(*many.backward, *one.backward)) << threads << " threads, backward";
    EXPECT_TRUE(SameFloats(*many.forward, *one.forward)) << threads << " threads, forward";
    EXPECT_TRUE(SameFloats(*many.reverse, *one.reverse)) << threads << " threads, reverse";
    EXPECT_TRUE(SameFloats(*many.mask, *one.mask)) << threads << " threads, mask";
    EXPECT_EQ(many.count.inconsistent, one.count.inconsistent) << threads << " threads";
  }
}

TEST_F(DisThreadsTest, PairGivesTheBytesOfTwoFlows) {
  const auto previous = LayersGrey(0.0), current = LayersGrey(1.0), next = LayersGrey(2.0);
  // One estimator serves all three calls, so the test also fails if what one call leaves behind
  // changes the next.
  DisFlowEstimator estimator(kWidth, kHeight);
  const auto pair_previous = FlowImage(kWidth, kHeight), pair_next = FlowImage(kWidth, kHeight);
  estimator.ComputeFlowPair(*pair_previous, *pair_next, *current, *previous, *next);
  const auto single = FlowImage(kWidth, kHeight);
  estimator.ComputeFlow(*single, *current, *previous);
  EXPECT_TRUE(SameFloats(*pair_previous, *single)) << "against the previous frame";
  estimator.ComputeFlow(*single, *current, *next);
  EXPECT_TRUE(SameFloats(*pair_next, *single)) << "against the next frame";
}

}  // namespace
