// The link's blur without MLT: frames asked for in any order, again, or from
// several threads at once come out as the same frames rendered in order.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "mlt/neighbour_blur.h"
#include "tests/mlt/numbered_clip.h"

namespace {

// The orders in OrderCases name frames 0 to 7 and index the clip directly, so a smaller kFrames
// would read past its end.
constexpr int kWidth = 48, kHeight = 32, kFrames = 8;

// The clip as host images, counting what the blur asks for.
class TestClip final : public ClipFrames {
 public:
  // Only the pointer is kept, so the frames must outlive the clip.
  explicit TestClip(const std::vector<HostImage>* frames) : frames_(frames) {}
  const HostImage* At(int64_t index) override {
    // Counted before the range check, so a request before frame 0 or past the last one counts too;
    // those get null.
    ++asked_;
    if (index < 0 || index >= static_cast<int64_t>(frames_->size())) return nullptr;
    return &(*frames_)[static_cast<size_t>(index)];
  }
  int asked() const { return asked_; }

 private:
  const std::vector<HostImage>* frames_;
  int asked_ = 0;
};

std::vector<HostImage> Frames() {
  std::vector<HostImage> frames;
  for (const HostFrame& frame : NumberedClip(kWidth, kHeight, kFrames)) {
    frames.push_back(HostImage::FromRgba(RgbaOf(frame).data(), kWidth, kHeight));
  }
  return frames;
}

// Fields other than the look and the amount keep the defaults of LinkSettings.
LinkSettings SettingsWith(BlurLook look, double amount = 2.0) {
  LinkSettings settings;
  settings.look = look;
  settings.amount = amount;
  return settings;
}

// The reference for the other tests: a fresh NeighbourBlur renders frames 0 to 7 once each, and
// each result is copied out before the next call.
std::vector<HostImage> InOrder(const std::vector<HostImage>& frames, const LinkSettings& settings) {
  NeighbourBlur blur;
  std::vector<HostImage> rendered;
  for (int64_t i = 0; i < kFrames; ++i) {
    TestClip clip(&frames);
    rendered.push_back(*blur.Render(settings, i, frames[static_cast<size_t>(i)], clip));
  }
  return rendered;
}

struct OrderCase {
  std::string name;
  BlurLook look;
  std::vector<int64_t> order;  // the frames asked for, each at least once
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class NeighbourBlurOrderTest : public testing::TestWithParam<OrderCase> {};

// One NeighbourBlur serves the whole order, so whatever it keeps from earlier requests is carried
// into the next; the expected frames come from a separate one.
TEST_P(NeighbourBlurOrderTest, EveryFrameAsInOrder) {
  const OrderCase& c = GetParam();
  const std::vector<HostImage> frames = Frames();
  const LinkSettings settings = SettingsWith(c.look);
  const std::vector<HostImage> expected = InOrder(frames, settings);
  // Without this check a blur that passed frames through would match itself and the test would
  // still succeed. Frame 0, which has no frame before it, is left out.
  for (int64_t i = 1; i < kFrames; ++i)
    ASSERT_NE(expected[i], frames[i]) << "frame " << i << " was not blurred";
  NeighbourBlur blur;
  for (int64_t index : c.order) {
    TestClip clip(&frames);
    EXPECT_TRUE(*blur.Render(settings, index, frames[static_cast<size_t>(index)], clip) ==
                expected[static_cast<size_t>(index)])
        << "frame " << index;
  }
}

// Pairs each look with each order; the joined name, such as classic_Backwards, must be unique and
// hold only letters, digits and underscores, as gtest requires of a parameter's name.
std::vector<OrderCase> OrderCases() {
  const std::vector<std::pair<std::string, std::vector<int64_t>>> orders = {
      {"Backwards", {7, 6, 5, 4, 3, 2, 1, 0}},
      {"Seeks", {4, 5, 1, 2, 3, 7, 0, 6}},
      {"StepsBack", {0, 1, 2, 3, 2, 1, 2, 3, 4}},
      {"PausedAndOn", {3, 3, 3, 4, 4, 5, 0, 0}},
      {"EndThenAfterIt", {6, 7, 5, 6, 7}},
  };
  std::vector<OrderCase> cases;
  for (const LookTraits& traits : AllLooks()) {
    for (const auto& order : orders)
      cases.push_back({std::string(traits.name) + "_" + order.first, traits.look, order.second});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Orders, NeighbourBlurOrderTest, testing::ValuesIn(OrderCases()),
                         [](const testing::TestParamInfo<OrderCase>& info) {
                           return info.param.name;
                         });

// A paused frame shown again is the frame kept; new settings render it anew.
TEST(NeighbourBlur, FrameAgainIsTheKeptOneUntilTheSettingsChange) {
  const std::vector<HostImage> frames = Frames();
  NeighbourBlur blur;
  TestClip first(&frames);
  const HostImage shown = *blur.Render(SettingsWith(BlurLook::kRefined), 3, frames[3], first);
  // Shows that a real render does ask the clip for frames, which gives the zero count below its
  // meaning.
  EXPECT_GT(first.asked(), 0);
  TestClip again(&frames);
  EXPECT_TRUE(*blur.Render(SettingsWith(BlurLook::kRefined), 3, frames[3], again) == shown);
  EXPECT_EQ(again.asked(), 0) << "the kept frame was rendered anew";
  TestClip changed(&frames);
  // Same frame and look, with the amount 4 in place of 2: the count shows a new render, and the
  // differing pixels show that the new amount was used.
  const HostImage more = *blur.Render(SettingsWith(BlurLook::kRefined, 4.0), 3, frames[3], changed);
  EXPECT_GT(changed.asked(), 0);
  EXPECT_FALSE(more == shown);
}

// MLT's worker threads ask for frames at once, each its own share in turn.
TEST(NeighbourBlur, ThreadsAtOnceGetTheFramesInOrder) {
  const std::vector<HostImage> frames = Frames();
  for (const LookTraits& traits : AllLooks()) {
    const LinkSettings settings = SettingsWith(traits.look);
    const std::vector<HostImage> expected = InOrder(frames, settings);
    // Shared by the four threads, so their calls to Render overlap on one object.
    NeighbourBlur blur;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    constexpr int kThreads = 4, kRounds = 3;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < kRounds; ++round) {
          // Thread 1 takes frames 1 and 5, thread 3 takes 3 and 7; later rounds ask for the same
          // frames again.
          for (int64_t i = t; i < kFrames; i += kThreads) {
            // A clip for each call, because its counter is a plain int that threads must not
            // share.
            TestClip clip(&frames);
            if (!(*blur.Render(settings, i, frames[static_cast<size_t>(i)], clip) ==
                  expected[static_cast<size_t>(i)]))
              ++wrong;
          }
        }
      });
    }
    // The threads hold references to blur, expected and wrong, so they must end before the count
    // is read and these go out of scope.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0) << traits.name;
  }
}

// An amount out of range is held to it; no amount passes the frame as it is.
TEST(NeighbourBlur, AmountHeldToItsRange) {
  // 25 must render as 10 does, and -1 must leave the frames unchanged. NaN is tried apart because
  // its comparisons with numbers are false, so a clamp made of them can let it through.
  const std::vector<HostImage> frames = Frames();
  const std::vector<HostImage> at_most = InOrder(frames, SettingsWith(BlurLook::kClassic, 10.0));
  EXPECT_TRUE(InOrder(frames, SettingsWith(BlurLook::kClassic, 25.0)) == at_most);
  const std::vector<HostImage> none = InOrder(frames, SettingsWith(BlurLook::kClassic, -1.0));
  EXPECT_TRUE(none == frames);
  EXPECT_TRUE(InOrder(frames, SettingsWith(BlurLook::kClassic, std::nan(""))) == frames);
}

}  // namespace
