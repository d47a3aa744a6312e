// The flow estimator's level rule, its per-level images, and construction that
// runs out of memory at every possible allocation.
#include "flow/flow_estimator.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "image/memory.h"

namespace {

struct LevelCase {
  int width;
  int height;
  std::vector<std::pair<int, int>> sizes;
};

class LevelTableTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelTableTest, LevelCountAndSizes) {
  const LevelCase& c = GetParam();
  ZoFlowEstimator estimator(c.width, c.height);
  ASSERT_EQ(estimator.level_count, static_cast<int>(c.sizes.size()));
  EXPECT_EQ(ZoFlowEstimator::LevelCountFor(c.width, c.height), estimator.level_count);
  ZoImage** const* fields[] = {&estimator.tensor_levels,  &estimator.mismatch_levels,
                               &estimator.previous_levels, &estimator.current_levels,
                               &estimator.flow_levels,    &estimator.grad_x_levels,
                               &estimator.grad_y_levels};
  const int channels[] = {3, 2, 1, 1, 2, 1, 1};
  for (int level = 0; level < estimator.level_count; ++level) {
    for (int f = 0; f < 7; ++f) {
      const ZoImage* image = (*fields[f])[level];
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->width, c.sizes[level].first) << "level " << level << " field " << f;
      EXPECT_EQ(image->height, c.sizes[level].second) << "level " << level << " field " << f;
      EXPECT_EQ(image->channels, channels[f]);
      EXPECT_EQ(image->type, ZoFloat);
      EXPECT_EQ(image->bottom_up, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    BaseSizes, LevelTableTest,
    ::testing::Values(
        LevelCase{360, 243, {{360, 243}, {180, 121}, {90, 60}, {45, 30}}},
        LevelCase{180, 121, {{180, 121}, {90, 60}, {45, 30}}},
        LevelCase{120, 120, {{120, 120}, {60, 60}, {30, 30}}},
        LevelCase{61, 61, {{61, 61}, {30, 30}}}, LevelCase{60, 60, {{60, 60}, {30, 30}}},
        LevelCase{59, 59, {{59, 59}}}, LevelCase{59, 400, {{59, 400}}},
        LevelCase{1, 1, {{1, 1}}}, LevelCase{0, 0, {{0, 0}}},
        // Sizes below zero count as zero.
        LevelCase{-5, 100, {{0, 100}}}));

TEST(FlowEstimatorTest, ConstructionFailingAtEveryAllocationFreesEverything) {
  // Allocations: the estimator itself, 7 arrays, then per image its record and
  // its pixels. Failing
  // each in turn must rethrow ZoErrNoMemory; the leak checker proves the rest.
  int failures = 0;
  for (int n = 1;; ++n) {
    FailNthAllocationFromNow(n);
    ZoFlowEstimator* estimator = nullptr;
    try {
      estimator = new ZoFlowEstimator(120, 120);
    } catch (ZoErr error) {
      EXPECT_EQ(error, ZoErrNoMemory) << "allocation " << n;
      ++failures;
      continue;
    }
    FailNthAllocationFromNow(0);
    delete estimator;
    break;
  }
  // The object, 7 arrays and 3 levels of 7 images, each a record and its pixels.
  EXPECT_EQ(failures, 1 + 7 + 3 * 7 * 2);
}

}  // namespace
