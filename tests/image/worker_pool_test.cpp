// The worker pool and the splits built on it: every part done once on a thread
// of the pool, failures rethrown on the caller, the allocation hook firing in
// workers, progress reported in order on the calling thread, no thread started
// for one thread and none left after the pool stops, sleeping workers woken by
// the next offer and idle ones using no processor time.
#include "image/worker_pool.h"

#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "image/memory.h"
#include "image/parallel_split.h"
#include "image/progress.h"
#include "image/worker_threads.h"
#include "tests/support/process_threads.h"
#include "tests/support/recording_reporter.h"

namespace {

const int kThreadCounts[] = {1, 2, 3, 8, 15, 32};

class WorkerPoolTest : public ::testing::Test {
 protected:
  void TearDown() override {
    FailNthAllocationFromNow(0);
    StopWorkerThreads();
  }
};

TEST_F(WorkerPoolTest, EveryPartRunsOnceOnAThreadOfThePool) {
  for (int threads : kThreadCounts) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    EXPECT_EQ(pool.thread_count(), threads);
    for (int parts : {1, 2, 7, 64, 1000}) {
      std::vector<std::atomic<int>> runs(parts);
      std::vector<int> participant_of(parts, -1);
      std::mutex ids_mutex;
      std::set<std::thread::id> ids;
      pool.Run(parts, [&](int part, int participant) {
        runs[part].fetch_add(1);
        participant_of[part] = participant;
        std::lock_guard<std::mutex> lock(ids_mutex);
        ids.insert(std::this_thread::get_id());
      });
      for (int part = 0; part < parts; ++part) {
        EXPECT_EQ(runs[part].load(), 1) << "part " << part;
        EXPECT_GE(participant_of[part], 0);
        EXPECT_LT(participant_of[part], threads);
      }
      EXPECT_LE(static_cast<int>(ids.size()), threads);
    }
  }
}

TEST_F(WorkerPoolTest, OneThreadStartsNoneAndStoppingLeavesNone) {
  const int before = SettledProcessThreadCount();
  ASSERT_GT(before, 0);
  {
    WorkerPool pool(1);
    EXPECT_EQ(ProcessThreadCountReaching(before), before);
    int calls = 0;
    pool.Run(5, [&](int, int participant) {
      EXPECT_EQ(participant, 0);
      ++calls;
    });
    EXPECT_EQ(calls, 5);
  }
  StartWorkerThreads(1);
  EXPECT_EQ(CurrentWorkerPool(), nullptr);
  EXPECT_EQ(SplitThreadCount(), 1);
  EXPECT_EQ(ProcessThreadCountReaching(before), before);
  StartWorkerThreads(8);
  ASSERT_NE(CurrentWorkerPool(), nullptr);
  EXPECT_EQ(SplitThreadCount(), 8);
  EXPECT_EQ(ProcessThreadCountReaching(before + 7), before + 7);
  StartWorkerThreads(3);  // another count replaces the pool
  EXPECT_EQ(ProcessThreadCountReaching(before + 2), before + 2);
  StopWorkerThreads();
  EXPECT_EQ(CurrentWorkerPool(), nullptr);
  EXPECT_EQ(ProcessThreadCountReaching(before), before);
}

TEST_F(WorkerPoolTest, AFailingPartIsRethrownOnTheCallerAndThePoolGoesOn) {
  for (int threads : kThreadCounts) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> begun{0};
    try {
      pool.Run(200, [&](int part, int) {
        begun.fetch_add(1);
        if (part == 3) throw std::runtime_error("part 3");
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "part 3");
      EXPECT_EQ(std::this_thread::get_id(), caller);
    }
    EXPECT_GE(begun.load(), 4);
    std::atomic<int> runs{0};
    pool.Run(50, [&](int, int) { runs.fetch_add(1); });
    EXPECT_EQ(runs.load(), 50);
  }
}

// Every part allocates once: the n-th allocation from now fails in whichever
// thread makes it, exactly once, and the failure reaches the caller.
TEST_F(WorkerPoolTest, TheAllocationHookFailsAllocationsInWorkers) {
  constexpr int kParts = 64;
  for (int threads : kThreadCounts) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    for (int n : {1, 17, kParts}) {
      std::atomic<int> failures{0};
      const long long calls_before = AllocationCallCount();
      FailNthAllocationFromNow(n);
      pool.Run(kParts, [&](int, int) {
        try {
          FreeMemory(AllocateOrThrow(64));
        } catch (ZoErr) {
          failures.fetch_add(1);
        }
      });
      FailNthAllocationFromNow(0);
      EXPECT_EQ(failures.load(), 1) << "n " << n;
      EXPECT_EQ(AllocationCallCount() - calls_before, kParts);
    }
    // Uncaught, the failure arrives on the caller as the library's error.
    FailNthAllocationFromNow(kParts / 2);
    bool caught = false;
    try {
      pool.Run(kParts, [&](int, int) { FreeMemory(AllocateOrThrow(64)); });
    } catch (ZoErr error) {
      caught = error == ZoErrNoMemory;
    }
    FailNthAllocationFromNow(0);
    EXPECT_TRUE(caught);
  }
}

TEST_F(WorkerPoolTest, ARunInsideAPartRunsInline) {
  WorkerPool pool(4);
  std::atomic<int> inner{0};
  pool.Run(8, [&](int, int) {
    const std::thread::id outer_thread = std::this_thread::get_id();
    pool.Run(3, [&](int, int participant) {
      EXPECT_EQ(participant, 0);
      EXPECT_EQ(std::this_thread::get_id(), outer_thread);
      inner.fetch_add(1);
    });
  });
  EXPECT_EQ(inner.load(), 24);
}

// Parts that each wait until `threads` of them run at once: only a Run that
// reaches every thread of the pool gets past them. Between the Runs the pool
// idles for longer than its workers poll, so each Run has to wake sleepers.
TEST_F(WorkerPoolTest, ARunAfterAnIdleSpellReachesEveryThread) {
  for (int threads : {2, 3, 8}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    for (int round = 0; round < 3; ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::mutex mutex;
      std::condition_variable all_in;
      int inside = 0;
      bool met = true;
      pool.Run(threads, [&](int, int) {
        std::unique_lock<std::mutex> lock(mutex);
        ++inside;
        all_in.notify_all();
        if (!all_in.wait_for(lock, std::chrono::seconds(20), [&] { return inside >= threads; }))
          met = false;
      });
      EXPECT_TRUE(met) << "round " << round << ": only " << inside << " threads took part";
    }
  }
}

// Processor time the whole process has used.
std::chrono::nanoseconds ProcessCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Idle workers sleep: over a quarter of a second with nothing offered, eight
// workers use next to no processor time, where polling or yielding in a loop
// would use about a quarter of a second each.
TEST_F(WorkerPoolTest, IdleWorkersUseNoProcessorTime) {
  WorkerPool pool(9);
  std::atomic<int> runs{0};
  pool.Run(64, [&](int, int) { runs.fetch_add(1); });
  ASSERT_EQ(runs.load(), 64);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the polling
  const auto before = ProcessCpuTime();
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  const auto used = ProcessCpuTime() - before;
  EXPECT_LT(used, std::chrono::milliseconds(25))
      << std::chrono::duration_cast<std::chrono::microseconds>(used).count() << " us";
}

TEST(ThreadCountSetting, WholeNumbersFromOneOnHeldAtTheBoundElseNone) {
  struct Case {
    const char* value;
    std::optional<int> expected;
  };
  const std::optional<int> none;
  const Case cases[] = {
      {nullptr, none}, {"", none},    {"0", none},   {"1", 1},      {"4", 4},
      {"32", 32},      {"-2", none},  {"+4", none},  {" 4", none},  {"4 ", none},
      {"3x", none},    {"abc", none}, {"256", 256},  {"257", 256},  {"1000", 256},
      {"99999999999999999999", 256}};
  for (const Case& c : cases) {
    EXPECT_EQ(ParseThreadCount(c.value), c.expected) << (c.value ? c.value : "null");
  }
  EXPECT_GE(HardwareThreadCount(), 1);
}

// A count chosen before the pool's first use starts no thread until that use,
// which then starts the chosen count (not the environment's); chosen again, it
// replaces the running pool at once. Run in a fresh process, where the pool is
// still untouched.
TEST(ChosenThreadCount, StartsNoThreadBeforeTheFirstUseAndThatUseRunsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv(kThreadsVariable, "7", 1);
        const int before = ProcessThreadCount();
        ChooseWorkerThreads(4);
        if (ProcessThreadCount() != before) std::exit(1);
        if (CurrentWorkerPool() == nullptr || CurrentWorkerPool()->thread_count() != 4) std::exit(2);
        if (ProcessThreadCount() != before + 3) std::exit(3);
        ChooseWorkerThreads(6);
        if (SplitThreadCount() != 6 || ProcessThreadCount() != before + 5) std::exit(4);
        StopWorkerThreads();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

class ParallelSplitTest : public WorkerPoolTest {};

TEST_F(ParallelSplitTest, RangesCoverEveryItemOnceAtEveryThreadCount) {
  for (int threads : kThreadCounts) {
    StartWorkerThreads(threads);
    SCOPED_TRACE(threads);
    for (int count : {0, 1, 5, 317, 4321}) {
      for (int64_t cost : {int64_t{1}, int64_t{100}, int64_t{1} << 20}) {
        std::vector<std::atomic<int>> done(count);
        ForEachRange(count, cost, [&](int begin, int end, int participant) {
          EXPECT_LE(0, begin);
          EXPECT_LT(begin, end);
          EXPECT_LE(end, count);
          EXPECT_LT(participant, SplitThreadCount());
          for (int i = begin; i < end; ++i) done[i].fetch_add(1);
        });
        for (int i = 0; i < count; ++i) ASSERT_EQ(done[i].load(), 1) << count << " item " << i;
      }
    }
  }
}

// A split sizes its scratch from the pool it runs on: while another thread
// replaces the pool by a larger one, every thread of the split still finds its
// own buffer (the lookup throws otherwise), and the old pool is joined once the
// split is done.
TEST_F(ParallelSplitTest, ScratchFitsThePoolTheSplitRunsOnWhileItIsReplaced) {
  StartWorkerThreads(2);
  const int threads_before = SettledProcessThreadCount();
  std::atomic<bool> started{false}, replaced{false};
  std::thread replacer([&] {
    while (!started.load()) std::this_thread::yield();
    StartWorkerThreads(8);
    replaced = true;
  });
  std::atomic<int> items{0};
  EXPECT_NO_THROW(ForEachRangeWithScratch(64, 1 << 20, 3, [&](int begin, int end, float* scratch) {
    started = true;
    while (!replaced.load()) std::this_thread::yield();
    for (int i = begin; i < end; ++i) scratch[i % 3] = static_cast<float>(i);
    items.fetch_add(end - begin);
  }));
  replacer.join();
  EXPECT_EQ(items.load(), 64);
  EXPECT_EQ(SplitThreadCount(), 8);
  EXPECT_EQ(ProcessThreadCountReaching(threads_before + 6), threads_before + 6);
}

// report(i) comes on the calling thread, in order, before item i begins, with
// the items done so far a run from item 0.
TEST_F(ParallelSplitTest, ReportsComeInOrderBeforeTheirItems) {
  for (int threads : kThreadCounts) {
    StartWorkerThreads(threads);
    SCOPED_TRACE(threads);
    for (int count : {1, 9, 1000}) {
      std::vector<std::atomic<int>> done(count);
      std::vector<int> reported;
      bool in_order = true;
      const std::thread::id caller = std::this_thread::get_id();
      ForEachRangeReportingFirst(
          count, 1 << 20,
          [&](int item) {
            if (std::this_thread::get_id() != caller) in_order = false;
            bool gap = false;
            for (int i = 0; i < count; ++i) {
              const int d = done[i].load();
              if ((i >= item && d != 0) || (gap && d != 0)) in_order = false;
              if (d == 0) gap = true;
            }
            reported.push_back(item);
          },
          [&](int begin, int end, int) {
            for (int i = begin; i < end; ++i) done[i].fetch_add(1);
          });
      EXPECT_TRUE(in_order);
      ASSERT_EQ(static_cast<int>(reported.size()), count);
      for (int i = 0; i < count; ++i) EXPECT_EQ(reported[i], i);
    }
  }
}

// Reports that only pass fractions on: the reporter sees every one, in order,
// while it is installed; with nobody observing, none is made and every item is
// still done once.
TEST_F(ParallelSplitTest, ProgressReportsOnlyWhileObserved) {
  for (int threads : kThreadCounts) {
    StartWorkerThreads(threads);
    SCOPED_TRACE(threads);
    for (bool observed : {true, false}) {
      const int count = 1000;
      std::vector<std::atomic<int>> done(count);
      int reports = 0;
      RecordingReporter reporter;
      {
        ReporterScope scope(observed ? &reporter : nullptr);
        ForEachRangeReportingProgress(
            count, 1 << 20,
            [&](int item) {
              ++reports;
              ReportProgress(static_cast<float>(item));
            },
            [&](int begin, int end, int) {
              for (int i = begin; i < end; ++i) done[i].fetch_add(1);
            });
      }
      for (int i = 0; i < count; ++i) ASSERT_EQ(done[i].load(), 1) << "item " << i;
      EXPECT_EQ(reports, observed ? count : 0);
      ASSERT_EQ(reporter.fractions.size(), static_cast<size_t>(observed ? count : 0));
      for (size_t i = 0; i < reporter.fractions.size(); ++i)
        EXPECT_EQ(reporter.fractions[i], static_cast<float>(i));
    }
  }
}

}  // namespace
