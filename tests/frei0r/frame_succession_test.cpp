// Which calls of a frei0r instance may blur with the frame of the call before,
// for the call patterns FFmpeg and MLT produce.
#include "frei0r/frame_succession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr double kNoTime = -3.6893488147419103e+20;  // what FFmpeg passes for some widths

// One step of a scripted sequence. The unit of `time` is not stated to the instance, so a case may
// use seconds or milliseconds but should keep to one of them.
struct Call {
  int instance;  // which of the instances sharing one size is called
  double time;
  bool follows;  // expected: blurs with the previous call's frame
};

struct SuccessionCase {
  // Also becomes the name of the generated test, so it must be unique and made of letters, digits
  // and underscores.
  std::string name;
  std::vector<Call> calls;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside SuccessionCase;
// failures then show the case name.
void PrintTo(const SuccessionCase& c, std::ostream* os) { *os << c.name; }

// Each time is divided afresh, so the gaps between neighbours need not be exactly 0.04 and the
// code under test has to allow for rounding.
double Seconds(int frame) { return frame / 25.0; }  // as MLT computes position / fps

// Sends each call to instance 0, for the cases in which no other instance takes part.
std::vector<Call> OneInstance(const std::vector<std::pair<double, bool>>& calls) {
  std::vector<Call> result;
  for (const auto& [time, follows] : calls) result.push_back({0, time, follows});
  return result;
}

class FrameSuccessionTest : public testing::TestWithParam<SuccessionCase> {};

// Replays a case in order. Advance both answers and moves the instance on, so it has to run
// exactly once per call, and an early wrong answer may be followed by others.
TEST_P(FrameSuccessionTest, PredecessorIsRecognised) {
  ObservedTimes observed;
  // All three are made from the same record of times, which the cases with several instances
  // depend on. A case may use instances 0 to 2 only, as the index is not checked.
  std::vector<FrameSuccession> instances(3, FrameSuccession(observed));
  const std::vector<Call>& calls = GetParam().calls;
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(instances[calls[i].instance].Advance(calls[i].time), calls[i].follows)
        << "call " << i << " (instance " << calls[i].instance << ", time " << calls[i].time << ")";
  }
}

// A step is followed at once if it is a common frame duration, so 0, 40 is accepted. An uncommon
// one in milliseconds needs a second equal step: 0, 80 is refused and 80, 160 accepted; in
// seconds, 1/15 is refused even when it repeats. After 0, 40, 80 a jump to 160 is a dropped frame.
// A repeated time is refused, and so is the step after it: 40, 40, 80 blurs nothing until 120.
// Missing times follow each other, but never a real time, nor a real time them.
INSTANTIATE_TEST_SUITE_P(
    Calls, FrameSuccessionTest,
    testing::Values(
        SuccessionCase{"MillisecondsInOrder",
                       OneInstance({{0, false}, {40, true}, {80, true}, {120, true}})},
        SuccessionCase{"SecondsInOrder", OneInstance({{Seconds(0), false},
                                                      {Seconds(1), true},
                                                      {Seconds(2), true},
                                                      {Seconds(3), true},
                                                      {Seconds(11), false},
                                                      {Seconds(12), true}})},
        SuccessionCase{"NtscMilliseconds",
                       OneInstance({{0, false}, {1001 / 30.0, true}, {2002 / 30.0, true}})},
        // Whole milliseconds, as FFmpeg passes a Matroska clip's times.
        SuccessionCase{"WholeMillisecondsNtsc", OneInstance({{0, false},
                                                             {33, true},
                                                             {67, true},
                                                             {100, true},
                                                             {133, true},
                                                             {200, false},
                                                             {234, true}})},
        SuccessionCase{"WholeMillisecondsFilm",
                       OneInstance({{0, false}, {42, true}, {83, true}, {125, true}, {167, true}})},
        SuccessionCase{
            "DroppedFrame",
            OneInstance({{0, false}, {40, true}, {80, true}, {160, false}, {200, true}})},
        SuccessionCase{
            "StepBack",
            OneInstance({{0, false}, {40, true}, {80, true}, {40, false}, {80, true}, {0, false}})},
        SuccessionCase{
            "RepeatedTime",
            OneInstance({{0, false}, {40, true}, {40, false}, {80, false}, {120, true}})},
        SuccessionCase{"FrameCutIntoStrips", OneInstance({{0, false},
                                                          {0, false},
                                                          {0, false},
                                                          {40, false},
                                                          {40, false},
                                                          {40, false},
                                                          {80, false},
                                                          {80, false}})},
        SuccessionCase{"NoTimeCountsAsConsecutive",
                       OneInstance({{kNoTime, false}, {kNoTime, true}, {kNoTime, true}})},
        SuccessionCase{"NotANumberCountsAsNoTime",
                       OneInstance({{std::nan(""), false}, {std::nan(""), true}})},
        SuccessionCase{"TimesAndNoTimesMixed", OneInstance({{0, false},
                                                            {40, true},
                                                            {kNoTime, false},
                                                            {kNoTime, true},
                                                            {120, false},
                                                            {160, true}})},
        SuccessionCase{"UncommonRateInMillisecondsOnceConfirmed",
                       OneInstance({{0, false}, {80, false}, {160, true}, {240, true}})},
        SuccessionCase{"FirstFrameDroppedInMilliseconds",
                       OneInstance({{0, false}, {80, false}, {120, true}, {160, true}})},
        SuccessionCase{
            "UncommonRateInSecondsNeverTrusted",
            OneInstance({{0, false}, {1 / 15.0, false}, {2 / 15.0, false}, {3 / 15.0, false}})},
        SuccessionCase{"NegativeTimes", OneInstance({{-80, false}, {-40, true}, {0, true}})},
        // MLT's parallel export: one instance per thread, frames dealt out in turn.
        SuccessionCase{"FramesDealtToThreeInstances",
                       {{0, Seconds(0), false},
                        {1, Seconds(1), false},
                        {2, Seconds(2), false},
                        {0, Seconds(3), false},
                        {1, Seconds(4), false},
                        {2, Seconds(5), false},
                        {2, Seconds(6), true},
                        {0, Seconds(7), false}}},
        // A worker thread that runs ahead before the others deliver a frame: the
        // first gap it sees is four frames, not a common rate's step.
        SuccessionCase{"WorkerRunsAheadOfTheOthers",
                       {{0, Seconds(0), false},
                        {0, Seconds(4), false},
                        {0, Seconds(5), true},
                        {1, Seconds(1), false},
                        {0, Seconds(6), true}}},
        // An instance that missed frames learns the step from the others.
        SuccessionCase{"StepKnownFromAnotherInstance",
                       {{0, 0, false}, {0, 40, true}, {1, 80, false}, {1, 160, false}}},
        // The frames another instance saw show this one a gap in what it got.
        SuccessionCase{"OtherInstanceSawTheFramesBetween",
                       {{0, 0, false}, {1, 40, false}, {1, 80, true}, {0, 120, false}}}),
    [](const testing::TestParamInfo<SuccessionCase>& info) { return info.param.name; });

// Checks single steps without any history, in both units: 40 and 0.04 are the same 25 frames a
// second.
TEST(CommonFrameDuration, CommonRatesInSecondsAndMilliseconds) {
  struct Row {
    double step;
    bool common;
  };
  // Whole milliseconds are accepted on either side of the exact value: 1001 / 30 is about 33.37,
  // so 33 and 34 pass, and 1001 / 24 is about 41.71, so 42 passes. The same rounding in seconds,
  // 0.033, is refused. So are 80, 0.08, 1 / 15 and 1 / 12, each twice a common duration: they
  // could equally be one dropped frame at 25, 30 or 24 frames a second.
  for (const Row& row :
       {Row{40, true}, Row{0.04, true}, Row{1001 / 30.0, true}, Row{1001 / 30000.0, true},
        Row{1001 / 24.0, true}, Row{1 / 120.0, true}, Row{1 / 60.0, true}, Row{33, true},
        Row{34, true}, Row{42, true}, Row{80, false}, Row{0.033, false}, Row{31, false},
        Row{0.08, false}, Row{1 / 15.0, false}, Row{0.16, false}, Row{1 / 12.0, false},
        Row{0, false}, Row{-40, false}}) {
    EXPECT_EQ(IsCommonFrameDuration(row.step), row.common) << row.step;
  }
}

// Negative times are real ones, as in the NegativeTimes case, so the sign alone must not mark a
// time as missing. The limit has to lie above a day in milliseconds, 86,400,000, and below the
// size of kNoTime.
TEST(MissingTime, OnlyPlaceholdersAndNonNumbers) {
  EXPECT_TRUE(IsMissingTime(kNoTime));
  EXPECT_TRUE(IsMissingTime(std::numeric_limits<double>::infinity()));
  EXPECT_TRUE(IsMissingTime(-std::numeric_limits<double>::infinity()));
  EXPECT_TRUE(IsMissingTime(std::nan("")));
  EXPECT_FALSE(IsMissingTime(0.0));
  EXPECT_FALSE(IsMissingTime(-40.0));
  EXPECT_FALSE(IsMissingTime(24.0 * 3600.0 * 1000.0));  // a day in milliseconds
}

TEST(ObservedTimes, StepIsTheSmallestGapAndForgettingNeverEnlargesIt) {
  ObservedTimes observed;
  // Zero means that no step is known yet.
  EXPECT_EQ(observed.Step(), 0.0);
  observed.Add(80);
  // The same time twice adds no gap, so the step stays unknown instead of becoming a gap of zero.
  observed.Add(80);
  EXPECT_EQ(observed.Step(), 0.0);
  // Times may arrive out of order, as they do from several instances: 0 after 80 gives a gap of
  // 80, and 40 then splits it into two of 40.
  observed.Add(0);
  EXPECT_EQ(observed.Step(), 80.0);
  observed.Add(40);
  EXPECT_EQ(observed.Step(), 40.0);
  // Enough times to push old ones out of a bounded record. They are 100 apart and start 920 after
  // the last early one, so none of them can produce the 40 expected below; it has to outlive the
  // times it came from.
  for (int i = 0; i < 10000; ++i) observed.Add(1000.0 + 100.0 * i);
  EXPECT_EQ(observed.Step(), 40.0);
}

// Compares addresses, not contents: equal sizes must reach the same object, and 64 x 48 must not
// be mixed up with 48 x 64, although the pixel count is equal.
TEST(ObservedTimes, SharedRecordIsOnePerSize) {
  EXPECT_EQ(&SharedObservedTimes(64, 48), &SharedObservedTimes(64, 48));
  EXPECT_NE(&SharedObservedTimes(64, 48), &SharedObservedTimes(48, 64));
}

}  // namespace
