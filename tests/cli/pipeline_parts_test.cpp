// The pieces that join the threads of a run: the bounded queue, the recycling
// pool, the range plan and the progress line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <new>
#include <thread>

#include "cli/pipeline/frame_pool.h"
#include "cli/pipeline/frame_queue.h"
#include "cli/pipeline/progress_bar.h"
#include "cli/pipeline/progress_report.h"
#include "cli/render/range_plan.h"

namespace {

// With room for 2 items and 100 to send, Push has to wait for Pop, and Pop has to wait whenever it
// gets ahead of the producer. Close ends the stream without dropping what is still queued.
TEST(BoundedQueueTest, DeliversInOrderAcrossThreadsAndDrainsAfterClose) {
  BoundedQueue<int> queue(2);
  std::thread producer([&] {
    // ASSERT_TRUE returns from the enclosing function on failure, so it needs this lambda to
    // return void.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(queue.Push(i));
    queue.Close();
  });
  for (int expected = 0; expected < 100; ++expected) {
    std::optional<int> item = queue.Pop();
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(*item, expected);
  }
  // An empty result means closed and drained; on a queue still open, Pop would wait here.
  EXPECT_FALSE(queue.Pop().has_value());
  producer.join();
  EXPECT_FALSE(queue.Push(1));
}

TEST(BoundedQueueTest, CancelReleasesABlockedProducer) {
  BoundedQueue<int> queue(1);
  ASSERT_TRUE(queue.Push(1));
  bool pushed = true;
  std::thread producer([&] { pushed = queue.Push(2); });  // blocks: the queue is full
  // The result is the same whether the producer is already waiting or has not yet reached Push:
  // item 1 keeps the queue full, so item 2 can't get in.
  queue.Cancel();
  producer.join();
  EXPECT_FALSE(pushed);
  // Unlike Close, Cancel also discards what was queued, here item 1.
  EXPECT_FALSE(queue.Pop().has_value());
}

TEST(RecyclingPoolTest, ReturnedObjectsAreReused) {
  FramePool pool(4, 2);
  HostFrame* first = nullptr;
  {
    // The end of this block drops the last handle, which returns the frame to the pool instead of
    // freeing it. The raw pointer is kept just to compare identity.
    SharedFrame frame = pool.Acquire();
    first = frame.get();
    EXPECT_EQ(frame->width(), 4);
  }
  SharedFrame again = pool.Acquire();
  EXPECT_EQ(again.get(), first);
  // The recycled frame is still held by "again", so the pool has to make another; three Acquire
  // calls thus allocate two frames.
  SharedFrame second = pool.Acquire();
  EXPECT_NE(second.get(), first);
  EXPECT_EQ(pool.allocated(), 2);
}

TEST(RecyclingPoolTest, ACappedPoolWaitsForAReturnAndACancelEndsTheWait) {
  // The last argument caps the pool at one frame.
  FramePool pool(4, 2, 0, 1);
  SharedFrame first = pool.Acquire();
  HostFrame* const only = first.get();
  SharedFrame second;
  // Atomic because this thread reads it while the waiter runs; "second" is read only after the
  // join.
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    second = pool.Acquire();  // waits: the one frame is out
    got = true;
  });
  // The pause gives the waiter time to reach Acquire. A slow start can't fail the check below,
  // since the frame is out until the reset.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(got);
  first.reset();
  waiter.join();
  EXPECT_EQ(second.get(), only);
  bool cancelled = false;
  // "second" still holds the only frame, so this Acquire can end only through Cancel, with null.
  std::thread blocked([&] { cancelled = pool.Acquire() == nullptr; });
  pool.Cancel();
  blocked.join();
  EXPECT_TRUE(cancelled);
  // Cancel is lasting: a later Acquire returns null at once instead of waiting.
  EXPECT_EQ(pool.Acquire(), nullptr);
  EXPECT_EQ(pool.allocated(), 1);
}

TEST(RecyclingPoolTest, AFailedMakeLeavesItsPlaceUnderTheCap) {
  int calls = 0;
  RecyclingPool<int> pool(
      [&calls]() -> std::unique_ptr<int> {
        // The first call fails as if memory had run out, and later calls succeed.
        if (++calls == 1) throw std::bad_alloc();
        return std::make_unique<int>(7);
      },
      1);
  EXPECT_THROW(pool.Acquire(), std::bad_alloc);
  EXPECT_EQ(pool.allocated(), 0);
  std::shared_ptr<int> made = pool.Acquire();  // would wait forever if the failure had kept the place
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(*made, 7);
}

TEST(RangePlanTest, RangesRenderTheFrameBeforeThemAndReadWhatTheyCompareWith) {
  // An absent count is a range with no end, and its read_end is absent too. A given read_end is
  // one past the last frame read.
  struct Case {
    int64_t start;
    std::optional<int64_t> count;
    int64_t first_render, first_read;
    std::optional<int64_t> read_end;
  };
  // Frames 10 to 14 render from 9, one earlier as warm-up, and frame 9 is compared with 8, so
  // reading runs from 8 up to 15. Near the start both values stop at 0.
  const Case cases[] = {
      {0, std::nullopt, 0, 0, std::nullopt},
      {0, 1, 0, 0, 2},  // frame 0 is compared with frame 1
      {1, 1, 0, 0, 2},
      {2, 3, 1, 0, 5},
      {10, 5, 9, 8, 15},
  };
  for (const Case& c : cases) {
    const RangePlan plan = PlanRange(c.start, c.count);
    EXPECT_EQ(plan.first_render, c.first_render) << c.start;
    EXPECT_EQ(plan.first_read, c.first_read) << c.start;
    EXPECT_EQ(plan.read_end, c.read_end) << c.start;
  }
  // The refined look: no warm-up, the frames on both sides of the range read.
  const Case refined[] = {
      {0, std::nullopt, 0, 0, std::nullopt},
      {0, 1, 0, 0, 2},
      {1, 1, 1, 0, 3},
      {10, 5, 10, 9, 16},
  };
  for (const Case& c : refined) {
    const RangePlan plan = PlanRange(c.start, c.count, BlurLook::kRefined);
    EXPECT_EQ(plan.first_render, c.first_render) << c.start;
    EXPECT_EQ(plan.first_read, c.first_read) << c.start;
    EXPECT_EQ(plan.read_end, c.read_end) << c.start;
  }
}

// The bar moves with the frame being rendered; no percentage of it is shown.
TEST(ProgressBarTest, ShowsFramesSpeedAndTimeLeft) {
  EXPECT_EQ(ProgressBar::Format(5, 10, 0.5, 2.0, 10), "[#####.....] 5/10 frames  2.0 fps  0:02 left");
  EXPECT_EQ(ProgressBar::Format(5, 10, 0.9, 2.0, 20), "[###########.........] 5/10 frames  2.0 fps  0:02 left");
  // Without a total there is neither a bar nor a time left.
  EXPECT_EQ(ProgressBar::Format(3, std::nullopt, 0.0, 0.0, 10), "3 frames  0.0 fps");
  EXPECT_EQ(ProgressBar::Format(0, 7200, 0.0, 1.0, 4), "[....] 0/7200 frames  1.0 fps  2:00:00 left");
  const double nan = std::nan("");
  // A NaN fraction counts as 0, leaving 1 of 4 cells filled, and a NaN speed prints as 0.0 with no
  // time left.
  EXPECT_EQ(ProgressBar::Format(1, 4, nan, nan, 4), "[#...] 1/4 frames  0.0 fps");
}

TEST(ProgressReportTest, LinesForLogsAndBlocksAsFfmpegWritesThem) {
  ProgressState state;
  state.done = 120;
  state.total = 500;
  state.frames_per_second = 23.44;
  state.seconds_done = 4.8;
  // The 380 frames left at 23.44 per second take 16.2 seconds, shown as 0:16.
  EXPECT_EQ(ProgressLine(state), "tavrin-blur: frame 120/500, 23.4 fps, 0:16 left");
  // Both out_time_us and out_time_ms carry microseconds: 4.8 seconds is 4800000 in each.
  EXPECT_EQ(ProgressBlock(state, false),
            "frame=120\ntotal_frames=500\nfps=23.44\nout_time_us=4800000\nout_time_ms=4800000\n"
            "out_time=00:00:04.800000\nprogress=continue\n");
  // With the total unknown, the time left and the total_frames line are omitted.
  state.total.reset();
  state.done = 90000;
  // 3723.5 seconds is 3600 + 120 + 3.5, hence 01:02:03.500000 below.
  state.seconds_done = 3723.5;
  EXPECT_EQ(ProgressLine(state), "tavrin-blur: frame 90000, 23.4 fps");
  const std::string end = ProgressBlock(state, true);
  EXPECT_NE(end.find("out_time=01:02:03.500000\n"), std::string::npos) << end;
  EXPECT_EQ(end.find("total_frames"), std::string::npos) << end;
  // "progress=end" and its newline are 13 characters, and they must close the block.
  EXPECT_EQ(end.substr(end.size() - 13), "progress=end\n");
}

}  // namespace
