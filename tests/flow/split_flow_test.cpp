// The flow stages that split their rows or column blocks across threads give,
// at every thread count, the floats they give on one thread, on odd sizes.
#include <gtest/gtest.h>

#include <memory>

#include "flow/flow_estimator.h"
#include "flow/pyramid_filters.h"
#include "image/worker_threads.h"
#include "tests/flow/flow_test_util.h"

namespace {

using image_test::SamePixels;

class SplitFlowTest : public ::testing::Test {
 protected:
  void TearDown() override { StopWorkerThreads(); }
};

// The shared smooth texture shifted by (dx, dy) pixels.
void FillTexture(ZoImage& image, double dx, double dy) {
  flow_test::FillWith(image, [dx, dy](int x, int y, int) { return Texture(x - dx, y - dy); });
}

TEST_F(SplitFlowTest, PyramidFiltersGiveTheOneThreadFloats) {
  auto run = [](int threads, bool reduce) {
    StartWorkerThreads(threads);
    ZoImage source(721, 487, 1, ZoFloat, 0);
    FillTexture(source, 0.0, 0.0);
    auto result = std::make_unique<ZoImage>(360, 243, 1, ZoFloat, 0);
    if (reduce) {
      ReduceByTwo(source, *result);
    } else {
      PyramidSmooth(source);
      result->CopyPartFrom(0, 0, source, 100, 100, 360, 243);
    }
    return result;
  };
  for (bool reduce : {false, true}) {
    const auto one = run(1, reduce);
    for (int threads : {2, 3, 8, 15, 32})
      EXPECT_TRUE(SamePixels(*run(threads, reduce), *one)) << threads << " threads";
  }
}

TEST_F(SplitFlowTest, ComputeFlowGivesTheOneThreadField) {
  auto run = [](int threads) {
    StartWorkerThreads(threads);
    ZoFlowEstimator estimator(721, 487);
    ZoImage previous(721, 487, 1, ZoFloat, 0);
    ZoImage current(721, 487, 1, ZoFloat, 0);
    FillTexture(previous, 0.0, 0.0);
    FillTexture(current, 2.5, -1.25);
    auto flow = std::make_unique<ZoImage>(721, 487, 2, ZoFloat, 0);
    estimator.ComputeFlow(*flow, current, previous);
    return flow;
  };
  const auto one = run(1);
  for (int threads : {2, 3, 8, 15, 32})
    EXPECT_TRUE(SamePixels(*run(threads), *one)) << threads << " threads";
}

}  // namespace
