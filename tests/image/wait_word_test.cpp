#include "image/wait_word.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

// Sleepers on a word return once it changes and they are woken, all of them
// from one call; a word that already differs from the expected value does not
// put its caller to sleep at all.
TEST(WaitWordTest, OneWakeReturnsEverySleeperOfAChangedWord) {
  WaitWord word;
  word.WaitWhile(1);  // holds 0: returns at once
  constexpr int kSleepers = 4;
  std::vector<std::future<void>> sleepers;
  for (int i = 0; i < kSleepers; ++i) {
    sleepers.push_back(std::async(std::launch::async, [&word] {
      while (word.Load() == 0) word.WaitWhile(0);
    }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let them fall asleep
  word.Store(7);
  word.Wake(kSleepers);
  for (auto& sleeper : sleepers) {
    EXPECT_EQ(sleeper.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  }
  EXPECT_EQ(word.Add(2), 9u);
}

}  // namespace
