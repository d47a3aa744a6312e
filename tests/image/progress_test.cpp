// The process-wide progress reporter, interrupt check and interrupted flag.
#include <gtest/gtest.h>

#include <vector>

#include "image/progress.h"
#include "image/zo_image.h"
#include "tests/support/recording_reporter.h"

namespace {

// The check takes no arguments, so tests set its result and read its call count through these
// globals.
int g_check_result = 0;
int g_check_calls = 0;
int ConfigurableCheck() {
  ++g_check_calls;
  return g_check_result;
}

// Leaves the hooks empty and the flag clear for the next test, whatever happens.
class ProgressHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_check_result = 0;
    g_check_calls = 0;
  }
  // Runs even after a failed ASSERT has left the test body early. The hooks are process-wide, and
  // the first test below asserts that no reporter is installed, so nothing may be left behind.
  void TearDown() override {
    SetProgressReporter(nullptr);
    SetInterruptCheck(nullptr);
    SetInterrupted(0);
  }
};

TEST_F(ProgressHooksTest, ReportWithoutHooksDoesNothing) {
  ASSERT_EQ(GetProgressReporter(), nullptr);
  ReportProgress(0.5f);
  EXPECT_EQ(IsInterrupted(), 0);
}

TEST_F(ProgressHooksTest, InstalledReporterReceivesFractionsUntilRemoved) {
  RecordingReporter reporter;
  SetProgressReporter(&reporter);
  EXPECT_EQ(GetProgressReporter(), &reporter);
  ReportProgress(0.25f);
  ReportProgress(1.0f);
  SetProgressReporter(nullptr);
  ReportProgress(0.75f);
  ZoImage image(1, 3, 1, ZoFloat, 0);
  struct Nothing : PixelFunctor {
    void Apply(void*, const void*) override {}
  } nothing;
  // Three rows are mapped after the removal; none of their fractions may reach the recorder.
  image.MapFrom(image, nothing);  // reports, but to no one
  EXPECT_EQ(reporter.fractions, (std::vector<float>{0.25f, 1.0f}));
}

TEST_F(ProgressHooksTest, OnlyACheckResultOfExactlyOneSetsTheFlag) {
  SetInterruptCheck(ConfigurableCheck);
  const struct {
    // The steps run in order on one flag, so they also show that it is sticky: once a check
    // returns 1, later results of 0 and 2 leave it set, and only SetInterrupted(0) clears it.
    int check_result;
    int flag_after;
  } steps[] = {{0, 0}, {2, 0}, {-1, 0}, {1, 1}, {0, 1}, {2, 1}};
  for (const auto& step : steps) {
    g_check_result = step.check_result;
    ReportProgress(0.5f);
    EXPECT_EQ(IsInterrupted(), step.flag_after) << "after a check returning " << step.check_result;
  }
  // One call for each of the six steps: the check keeps running even while the flag is already
  // set.
  EXPECT_EQ(g_check_calls, 6);
  SetInterrupted(0);
  EXPECT_EQ(IsInterrupted(), 0);
}

TEST_F(ProgressHooksTest, ReporterIsCalledBeforeTheCheck) {
  // Static because neither a local struct nor a lambda without captures can use an automatic
  // local. It outlives the test body, so it is cleared before use in case the test is repeated.
  static std::vector<int> order;
  order.clear();
  struct OrderReporter : ProgressReporter {
    void Report(float) override { order.push_back(1); }
  } reporter;
  SetProgressReporter(&reporter);
  SetInterruptCheck([]() {
    order.push_back(2);
    return 0;
  });
  ReportProgress(0.1f);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
