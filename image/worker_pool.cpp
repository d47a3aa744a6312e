// The worker pool: workers wait for an offer of parts, take parts one at a time
// by advancing a shared counter, and count each part done. Between the pieces of
// work of one frame (many in quick succession) a worker spins briefly before it
// sleeps, so that a new offer finds it awake.
#include "image/worker_pool.h"

namespace {

// Polls of the offer before a worker (or the waiting caller) goes to sleep:
// first with a pause between polls, then giving the processor to any other
// thread between polls, so that on a busy machine a waiting thread does not keep
// a thread with work from running.
constexpr int kPausingSpins = 256;
constexpr int kSpinsBeforeSleep = kPausingSpins + 256;

uint32_t GenerationOf(uint64_t offer) { return static_cast<uint32_t>(offer >> 32); }
int PartCountOf(uint64_t offer) { return static_cast<int>((offer >> 16) & 0xFFFF); }
int NextPartOf(uint64_t offer) { return static_cast<int>(offer & 0xFFFF); }

uint64_t MakeOffer(uint32_t generation, int parts, int next) {
  return (static_cast<uint64_t>(generation) << 32) | (static_cast<uint64_t>(parts) << 16) |
         static_cast<uint64_t>(next);
}

inline void PauseBriefly(int spins) {
#if defined(__x86_64__) || defined(__i386__)
  if (spins < kPausingSpins) {
    __builtin_ia32_pause();
    return;
  }
#endif
  (void)spins;
  std::this_thread::yield();
}

// Set while a thread runs a part: a Run from inside a task runs inline.
thread_local bool t_inside_task = false;

void RunInline(int parts, const PartTask& task) {
  for (int part = 0; part < parts; ++part) task(part, 0);
}

}  // namespace

WorkerPool::WorkerPool(int threads) {
  try {
    for (int participant = 1; participant < threads; ++participant)
      workers_.emplace_back(&WorkerPool::WorkerLoop, this, participant);
  } catch (...) {
    StopWorkers();
    throw;
  }
}

WorkerPool::~WorkerPool() { StopWorkers(); }

void WorkerPool::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
  }
  work_offered_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
}

void WorkerPool::DoPart(int part, int participant) {
  if (!failed_.load(std::memory_order_relaxed)) {
    t_inside_task = true;
    try {
      (*task_)(part, participant);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = std::current_exception();
      failed_.store(true, std::memory_order_relaxed);
    }
    t_inside_task = false;
  }
}

void WorkerPool::WorkOn(uint32_t generation, int participant) {
  uint64_t offer = offer_.load(std::memory_order_acquire);
  for (;;) {
    if (GenerationOf(offer) != generation) return;
    const int parts = PartCountOf(offer);
    const int next = NextPartOf(offer);
    if (next >= parts) return;
    if (!offer_.compare_exchange_weak(offer, MakeOffer(generation, parts, next + 1),
                                      std::memory_order_acq_rel, std::memory_order_acquire))
      continue;
    // The part is ours: the Run that offered it waits for it, so its task lives.
    DoPart(next, participant);
    if (parts_done_.fetch_add(1, std::memory_order_acq_rel) + 1 == parts && participant != 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (caller_waiting_) work_done_.notify_one();
    }
    offer = offer_.load(std::memory_order_acquire);
  }
}

void WorkerPool::WorkerLoop(int participant) {
  uint32_t seen = 0;
  for (;;) {
    uint64_t offer = offer_.load(std::memory_order_acquire);
    for (int spins = 0; GenerationOf(offer) == seen && !stopping_.load(); ++spins) {
      if (spins < kSpinsBeforeSleep) {
        PauseBriefly(spins);
      } else {
        std::unique_lock<std::mutex> lock(mutex_);
        work_offered_.wait(lock, [&] {
          return stopping_.load() || GenerationOf(offer_.load(std::memory_order_acquire)) != seen;
        });
        spins = 0;
      }
      offer = offer_.load(std::memory_order_acquire);
    }
    if (stopping_.load()) return;
    seen = GenerationOf(offer);
    WorkOn(seen, participant);
  }
}

void WorkerPool::Run(int parts, const PartTask& task) {
  if (parts <= 0) return;
  if (workers_.empty() || parts == 1 || parts > kMaxParts || t_inside_task)
    return RunInline(parts, task);
  std::unique_lock<std::mutex> run_lock(run_mutex_, std::try_to_lock);
  if (!run_lock.owns_lock()) return RunInline(parts, task);

  task_ = &task;
  error_ = nullptr;
  failed_.store(false, std::memory_order_relaxed);
  parts_done_.store(0, std::memory_order_relaxed);
  ++generation_;
  if (generation_ == 0) ++generation_;  // 0 is what a new worker has seen
  {
    std::lock_guard<std::mutex> lock(mutex_);
    offer_.store(MakeOffer(generation_, parts, 0), std::memory_order_release);
  }
  work_offered_.notify_all();

  WorkOn(generation_, 0);
  for (int spins = 0; parts_done_.load(std::memory_order_acquire) != parts; ++spins) {
    if (spins < kSpinsBeforeSleep) {
      PauseBriefly(spins);
      continue;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    caller_waiting_ = true;
    work_done_.wait(lock, [&] { return parts_done_.load(std::memory_order_acquire) == parts; });
    caller_waiting_ = false;
    break;
  }
  task_ = nullptr;
  std::exception_ptr error;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    error = error_;
    error_ = nullptr;
  }
  if (error) std::rethrow_exception(error);
}
