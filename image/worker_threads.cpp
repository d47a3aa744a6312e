// The process-wide worker pool and the thread count setting.
#include "image/worker_threads.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <thread>

#include "image/module_hold.h"
#include "image/worker_pool.h"

namespace {

// Constant-initialised, so it is valid before dynamic initialisation and after
// the holder below is destroyed.
std::atomic<WorkerPool*> g_worker_pool{nullptr};

// Stops the workers when the module is unloaded (or the process ends) without
// a global set-down, where they can be joined (image/module_hold.h).
struct ProcessWorkerPool {
  ~ProcessWorkerPool() {
    if (kWorkersJoinableAtUnload) StopWorkerThreads();
  }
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
    HoldModuleForWorkers();
  } catch (...) {
    // No threads (or no memory for them): the effect runs on the calling thread.
  }
}

void StopWorkerThreads() {
  WorkerPool* pool = g_worker_pool.exchange(nullptr);
  if (pool == nullptr) return;
  delete pool;
  ReleaseModuleForWorkers();
}

WorkerPool* CurrentWorkerPool() { return g_worker_pool.load(); }
