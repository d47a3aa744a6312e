// The stages joined to a Gaussian blur's two passes give the image a plain
// sequence gives: every row made, then the blur, then every block of columns
// used once the blur has finished with it, at every thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "image/gaussian_blur.h"
#include "image/worker_threads.h"
#include "image_test_util.h"

namespace {

using image_test::FillRandom;
using image_test::SamePixels;

struct StagesCase {
  int width;
  int height;
  int channels;
  float radius;  // NaN and 0 leave the image as it is; the stages still run
};

class GaussianBlurStagesTest : public ::testing::TestWithParam<StagesCase> {
 protected:
  void TearDown() override { StopWorkerThreads(); }
};

TEST_P(GaussianBlurStagesTest, RowsMadeBeforeTheBlurAndColumnsUsedAfterIt) {
  const StagesCase c = GetParam();
  ZoImage source(c.width, c.height, c.channels, ZoFloat, 0);
  FillRandom(source, 3);
  ZoImage expected(c.width, c.height, c.channels, ZoFloat, 0);
  expected.CopyPartFrom(0, 0, source, 0, 0, c.width, c.height);
  GaussianBlur(expected, c.radius);

  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    StartWorkerThreads(threads);
    ZoImage image(c.width, c.height, c.channels, ZoFloat, 0);
    FillRandom(image, 9);  // what the rows are made over
    ZoImage used(c.width, c.height, c.channels, ZoFloat, 0);
    std::vector<int> times_used(c.width, 0);
    std::mutex used_mutex;
    GaussianBlurStages stages;
    stages.make_row = [&](int y) { image.CopyPartFrom(0, y, source, 0, y, c.width, 1); };
    stages.use_columns = [&](int x, int count) {
      used.CopyPartFrom(x, 0, image, x, 0, count, c.height);
      std::lock_guard<std::mutex> lock(used_mutex);
      for (int i = x; i < x + count; ++i) ++times_used[i];
    };
    GaussianBlur(image, c.radius, stages);
    EXPECT_TRUE(SamePixels(image, expected));
    EXPECT_TRUE(SamePixels(used, expected));
    EXPECT_EQ(times_used, std::vector<int>(c.width, 1));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, GaussianBlurStagesTest,
    ::testing::Values(StagesCase{97, 61, 2, 7.0f}, StagesCase{53, 200, 3, 7.0f},
                      StagesCase{300, 40, 2, 5.0f}, StagesCase{5, 3, 1, 7.0f},
                      StagesCase{40, 30, 2, 0.0f},
                      StagesCase{40, 30, 2, std::numeric_limits<float>::quiet_NaN()}));

}  // namespace
