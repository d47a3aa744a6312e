// FlowPhaseProgress and BlurPhaseProgress: fractions to host progress calls of 1000.
#include "host/progress_reporters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "host/effect_main.h"

namespace {

struct ProgressCall {
  PF_ProgPtr effect_ref;
  int32_t current;
  int32_t total;
};

// The progress callback is a plain function with no argument for test state, so it finds the
// running test's list here. It is set only between SetUp and TearDown.
std::vector<ProgressCall>* g_calls = nullptr;

PF_Err RecordProgress(PF_ProgPtr effect_ref, int32_t current, int32_t total) {
  g_calls->push_back(ProgressCall{effect_ref, current, total});
  return 7;  // an error the reporters must ignore
}

// Makes a fake PF_InData the current host context: EffectMain records the
// context of every call, and an unknown selector does nothing else.
class ProgressReportersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zeroing leaves the other callbacks null, so it has to come before the two assignments below.
    std::memset(&in_data_, 0, sizeof in_data_);
    in_data_.inter.progress = RecordProgress;
    // The fixture's own address serves as a recognisable value that the tests can look for in each
    // recorded call.
    in_data_.effect_ref = &in_data_;
    g_calls = &calls_;
    MakeCurrent(&in_data_);
  }
  void TearDown() override {
    // The context points into this fixture, so it is withdrawn before the fixture is destroyed.
    MakeCurrent(nullptr);
    g_calls = nullptr;
  }
  static void MakeCurrent(PF_InData* in_data) {
    EffectMain(1000, in_data, nullptr, nullptr, nullptr, nullptr);
  }
  PF_InData in_data_;
  std::vector<ProgressCall> calls_;
};

// Flow reports fraction * 500 and blur 500 + fraction * 500, rounded to nearest. Flow at 0.001 is
// 0.5 and gives 1, while 0.0009 is 0.45 and gives 0.
TEST_F(ProgressReportersTest, FlowFillsTheFirstHalfAndBlurTheSecond) {
  FlowPhaseProgress flow;
  BlurPhaseProgress blur;
  const struct {
    ProgressReporter* reporter;
    float fraction;
    int32_t current;
  } cases[] = {{&flow, 0.0f, 0},   {&flow, 0.5f, 250},   {&flow, 1.0f, 500},
               {&flow, 0.001f, 1}, {&flow, 0.0009f, 0},  {&blur, 0.0f, 500},
               {&blur, 0.5f, 750}, {&blur, 1.0f, 1000},  {&blur, 0.001f, 501}};
  for (const auto& c : cases) {
    // Emptying the list makes calls_[0] this case's own call; the size assertion then guards the
    // index.
    calls_.clear();
    c.reporter->Report(c.fraction);
    ASSERT_EQ(1u, calls_.size()) << c.fraction;
    EXPECT_EQ(c.current, calls_[0].current) << c.fraction;
    EXPECT_EQ(1000, calls_[0].total);
    EXPECT_EQ(static_cast<PF_ProgPtr>(&in_data_), calls_[0].effect_ref);
  }
}

TEST_F(ProgressReportersTest, NothingIsCalledWithoutContextCallbackOrNumber) {
  FlowPhaseProgress flow;
  BlurPhaseProgress blur;
  flow.Report(std::numeric_limits<float>::quiet_NaN());
  blur.Report(std::numeric_limits<float>::quiet_NaN());
  // Each obstacle is tried alone: here the context is current but has no callback. Below, the
  // context is cleared first and the callback put back, so only the missing context can stop the
  // last report.
  in_data_.inter.progress = nullptr;
  flow.Report(0.5f);
  MakeCurrent(nullptr);
  in_data_.inter.progress = RecordProgress;
  blur.Report(0.5f);
  EXPECT_TRUE(calls_.empty());
}

// Converting such floats straight to int32_t is undefined in C++, so the reporter has to limit the
// value before the cast. These reports still reach the host, unlike NaN.
TEST_F(ProgressReportersTest, FractionsFarOutOfRangeAreHeldAtTheIntLimits) {
  BlurPhaseProgress blur;
  blur.Report(std::numeric_limits<float>::infinity());
  blur.Report(-1e30f);
  ASSERT_EQ(2u, calls_.size());
  EXPECT_EQ(INT32_MAX, calls_[0].current);
  EXPECT_EQ(INT32_MIN, calls_[1].current);
}

}  // namespace
