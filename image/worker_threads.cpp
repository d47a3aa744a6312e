// The process-wide worker pool and the thread count setting.
#include "image/worker_threads.h"

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <thread>

#include "image/worker_pool.h"

namespace {

// Constant-initialised, so it is valid before dynamic initialisation and after
// the holder below is destroyed.
std::atomic<WorkerPool*> g_worker_pool{nullptr};

// Stops the workers when the module is unloaded (or the process ends) without
// a global set-down.
struct ProcessWorkerPool {
  ~ProcessWorkerPool() { StopWorkerThreads(); }
};

ProcessWorkerPool g_process_worker_pool;

}  // namespace

int ThreadCountFromSetting(const char* value, int fallback) {
  if (value == nullptr || *value < '0' || *value > '9') return fallback;
  errno = 0;
  char* end = nullptr;
  const long count = std::strtol(value, &end, 10);
  if (*end != '\0' || count < 1) return fallback;
  if (errno == ERANGE || count > kMaxWorkerThreads) return kMaxWorkerThreads;
  return static_cast<int>(count);
}

int HardwareThreadCount() {
  // The processors this process may run on (a container or `taskset` may allow
  // fewer than the machine has), else every one the machine has.
  unsigned count = 0;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
    count = static_cast<unsigned>(CPU_COUNT(&allowed));
  if (count == 0) count = std::thread::hardware_concurrency();
  if (count == 0) return 1;
  return count > static_cast<unsigned>(kMaxWorkerThreads) ? kMaxWorkerThreads
                                                          : static_cast<int>(count);
}

void StartWorkerThreads() {
  StartWorkerThreads(ThreadCountFromSetting(std::getenv("TAVRIN_THREADS"), HardwareThreadCount()));
}

void StartWorkerThreads(int threads) {
  WorkerPool* running = g_worker_pool.load();
  const int current = running != nullptr ? running->thread_count() : 1;
  if (threads == current) return;
  StopWorkerThreads();
  if (threads <= 1) return;
  try {
    g_worker_pool.store(new WorkerPool(threads));
  } catch (...) {
    // No threads (or no memory for them): the effect runs on the calling thread.
  }
}

void StopWorkerThreads() { delete g_worker_pool.exchange(nullptr); }

WorkerPool* CurrentWorkerPool() { return g_worker_pool.load(); }
