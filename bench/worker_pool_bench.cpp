// The worker pool's hand-offs: a Run of small parts (a few microseconds each,
// as the stages of a small frame give) right after the one before, while the
// workers still poll; and a Run after an idle spell long enough for the workers
// to sleep, as between two frames. Arguments: threads (caller included), idle
// microseconds before each Run (0: none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "image/worker_pool.h"

namespace {

// About `steps` dependent additions: work the compiler cannot drop.
void Work(int steps) {
  unsigned value = 1;
  for (int i = 0; i < steps; ++i) {
    value = value * 3 + 1;
    benchmark::DoNotOptimize(value);
  }
}

void BM_PoolRun(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const auto idle = std::chrono::microseconds(state.range(1));
  WorkerPool pool(threads);
  const int parts = threads * 4;
  std::atomic<int> done{0};
  const PartTask task = [&](int, int) {
    Work(2000);
    done.fetch_add(1, std::memory_order_relaxed);
  };
  for (auto _ : state) {
    if (idle.count() > 0) {
      state.PauseTiming();
      std::this_thread::sleep_for(idle);
      state.ResumeTiming();
    }
    pool.Run(parts, task);
  }
  benchmark::DoNotOptimize(done.load());
  state.SetItemsProcessed(state.iterations() * parts);
}

// The idle spell is not timed; a fixed number of Runs keeps the untimed sleeps short.
BENCHMARK(BM_PoolRun)
    ->ArgsProduct({{2, 4, 15}, {0}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_PoolRun)
    ->ArgsProduct({{2, 4, 15}, {2000}})
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
