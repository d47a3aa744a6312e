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

void FillTexture(ZoImage& image, double dx, double dy) {
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const double u = x - dx;
      const double v = y - dy;
      flow_test::Set(image, x, y, 0,
                     static_cast<float>(127.5 + 50.0 * std::sin(0.31 * u + 0.17 * v) +
                                        40.0 * std::cos(0.23 * v - 0.11 * u + 1.0)));
    }
  }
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
