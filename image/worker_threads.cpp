// The process-wide worker pool and the thread count setting.
#include "image/worker_threads.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "image/module_hold.h"
#include "image/worker_pool.h"

namespace {

// What the pool has been told so far: nothing (the first use starts it), or a
// count or a stop, which later uses keep to.
enum class PoolState { kUntold, kTold };

// Guards the pool pointer and the state. Constant-initialised, so it is valid
// before dynamic initialisation and after the holder below is destroyed.
std::mutex g_pool_mutex;
PoolState g_pool_state = PoolState::kUntold;
// The count chosen before the first use (ChooseWorkerThreads); 0 for none.
int g_first_use_threads = 0;

// The running pool. Made in static storage and never destroyed, so a late
// caller during the process's exit still finds a valid (empty) pointer, and
// unloading the module leaves no block behind.
std::shared_ptr<WorkerPool>& RunningPool() {
  alignas(std::shared_ptr<WorkerPool>) static unsigned char storage[sizeof(
      std::shared_ptr<WorkerPool>)];
  static std::shared_ptr<WorkerPool>* const pool = new (storage) std::shared_ptr<WorkerPool>();
  return *pool;
}

// A pool's workers keep their module loaded while they run; the last holder of
// the pool joins them and lets the module go (image/module_hold.h).
void JoinAndRelease(WorkerPool* pool) {
  delete pool;
  ReleaseModuleForWorkers();
}

// A pool for `threads` threads, or null for one thread or none to be had.
std::shared_ptr<WorkerPool> NewPool(int threads) {
  if (threads <= 1) return nullptr;
  try {
    WorkerPool* pool = new WorkerPool(threads);
    HoldModuleForWorkers();
    // Should the holder's own block not be had, it joins and releases at once.
    return std::shared_ptr<WorkerPool>(pool, JoinAndRelease);
  } catch (...) {
    return nullptr;  // no threads (or no memory for them): the calling thread alone
  }
}

// Puts `pool` in place and returns the one it replaces, to be let go of once
// the lock is given back: its last holder joins its workers.
std::shared_ptr<WorkerPool> Install(std::shared_ptr<WorkerPool> pool) {
  std::lock_guard<std::mutex> lock(g_pool_mutex);
  g_pool_state = PoolState::kTold;
  std::swap(RunningPool(), pool);
  return pool;
}

// Stops the workers when the module is unloaded (or the process ends) without
// a global set-down, where they can be joined (image/module_hold.h); no later
// use starts them again.
struct ProcessWorkerPool {
  ~ProcessWorkerPool() {
    if (kWorkersJoinableAtUnload) StopWorkerThreads();
  }
};

ProcessWorkerPool g_process_worker_pool;

}  // namespace

std::optional<int> ParseThreadCount(const char* text) {
  if (text == nullptr || *text < '0' || *text > '9') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long count = std::strtol(text, &end, 10);
  if (*end != '\0' || count < 1) return std::nullopt;
  if (errno == ERANGE || count > kMaxWorkerThreads) return kMaxWorkerThreads;
  return static_cast<int>(count);
}

namespace {

// The processors this process may run on (a container, `taskset` or Windows'
// affinity may allow fewer than the machine has); 0 when it cannot be told.
unsigned AllowedProcessorCount() {
#ifdef _WIN32
  DWORD_PTR allowed = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &allowed, &system) == 0) return 0;
  return static_cast<unsigned>(__builtin_popcountll(static_cast<unsigned long long>(allowed)));
#else
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
  return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
}

}  // namespace

int HardwareThreadCount() {
  // The allowed processors, else every one the machine has.
  unsigned count = AllowedProcessorCount();
  if (count == 0) count = std::thread::hardware_concurrency();
  if (count == 0) return 1;
  return count > static_cast<unsigned>(kMaxWorkerThreads) ? kMaxWorkerThreads
                                                          : static_cast<int>(count);
}

int ThreadCountFromEnvironment() {
  return ParseThreadCount(std::getenv(kThreadsVariable)).value_or(HardwareThreadCount());
}

void StartWorkerThreads() { StartWorkerThreads(ThreadCountFromEnvironment()); }

void StartWorkerThreads(int threads) {
  {
    std::lock_guard<std::mutex> lock(g_pool_mutex);
    const std::shared_ptr<WorkerPool>& running = RunningPool();
    const int current = running != nullptr ? running->thread_count() : 1;
    if (g_pool_state == PoolState::kTold && threads == current) return;
    if (g_pool_state == PoolState::kUntold && threads <= 1) {
      g_pool_state = PoolState::kTold;
      return;
    }
  }
  // The old pool goes first, so that the two never hold their threads at once.
  Install(nullptr).reset();
  Install(NewPool(threads));
}

void ChooseWorkerThreads(int threads) {
  {
    std::lock_guard<std::mutex> lock(g_pool_mutex);
    if (g_pool_state == PoolState::kUntold) {
      g_first_use_threads = threads;
      return;
    }
  }
  StartWorkerThreads(threads);
}

void StopWorkerThreads() { Install(nullptr).reset(); }

std::shared_ptr<WorkerPool> CurrentWorkerPool() {
  std::lock_guard<std::mutex> lock(g_pool_mutex);
  if (g_pool_state == PoolState::kUntold) {
    // The first use. Its workers only ever take the pool's own locks.
    g_pool_state = PoolState::kTold;
    RunningPool() =
        NewPool(g_first_use_threads > 0 ? g_first_use_threads : ThreadCountFromEnvironment());
  }
  return RunningPool();
}
