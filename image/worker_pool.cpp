// The worker pool: workers wait for an offer of parts, take parts one at a time
// by advancing a shared counter, and count each part done. A frame is many
// pieces of work in quick succession, so a waiting thread first polls for a
// short, bounded time (pausing between polls, never giving its processor away
// in a loop) and then sleeps on a word until it changes (image/wait_word.h).
// Wake-ups go only to threads that sleep, and an offer wakes, in one call, only
// as many workers as it has parts for.
#include "image/worker_pool.h"

#include <algorithm>
#include <chrono>

namespace {

// How long an idle worker polls before it sleeps: about the gap between two
// pieces of work of one frame when the caller's own work between them is short.
// A longer poll holds a processor that other threads (the codecs, the other
// workers' last parts, other programs) could use: with 200 µs the polling was
// a third of a 1080p render's processor time, with 50 µs a fifth, with 20 µs a
// tenth. A sleeper costs one wake-up call for all the workers an offer wakes,
// and the time the system takes to run them.
constexpr std::chrono::microseconds kPollingTime{20};
// How long the caller, its own parts done, polls for the workers' last parts
// before it sleeps: a part or two of a frame's smaller pieces of work. Shorter
// than a worker's polling: on a busy machine a thread that polls holds a
// processor that the worker with the last part may be queued for.
constexpr std::chrono::microseconds kCallerPollingTime{10};
// Polls between two looks at the clock.
constexpr int kPollsPerClockCheck = 32;

uint32_t GenerationOf(uint64_t offer) { return static_cast<uint32_t>(offer >> 32); }
int PartCountOf(uint64_t offer) { return static_cast<int>((offer >> 16) & 0xFFFF); }
int NextPartOf(uint64_t offer) { return static_cast<int>(offer & 0xFFFF); }

uint64_t MakeOffer(uint32_t generation, int parts, int next) {
  return (static_cast<uint64_t>(generation) << 32) | (static_cast<uint64_t>(parts) << 16) |
         static_cast<uint64_t>(next);
}

inline void PauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

// Polls `ready` for up to `polling_time`; true as soon as it holds.
template <class Ready>
bool PollFor(const Ready& ready, std::chrono::microseconds polling_time) {
  const auto deadline = std::chrono::steady_clock::now() + polling_time;
  for (;;) {
    for (int poll = 0; poll < kPollsPerClockCheck; ++poll) {
      if (ready()) return true;
      PauseBriefly();
    }
    if (std::chrono::steady_clock::now() >= deadline) return ready();
  }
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
  stopping_.store(true);
  // A sleeper sleeps only while the word is unchanged: the change wakes every one.
  posted_.Add(1);
  posted_.Wake(static_cast<int>(workers_.size()));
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

// The counts of sleepers and the state they wait for are sequentially
// consistent, so that of a sleeper announcing itself and a thread changing the
// state, at least one sees the other's change: the sleeper does not sleep
// through the change, or the changer wakes it.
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
    if (parts_done_.Add(1) == static_cast<uint32_t>(parts) && participant != 0 &&
        caller_sleeping_.load()) {
      parts_done_.Wake(1);
    }
    offer = offer_.load(std::memory_order_acquire);
  }
}

void WorkerPool::AwaitOffer(uint32_t seen) {
  const auto offered = [&] { return stopping_.load() || posted_.Load() != seen; };
  if (PollFor(offered, kPollingTime)) return;
  sleeping_workers_.fetch_add(1);
  while (!offered()) posted_.WaitWhile(seen);
  sleeping_workers_.fetch_sub(1);
}

void WorkerPool::WorkerLoop(int participant) {
  uint32_t seen = 0;
  for (;;) {
    AwaitOffer(seen);
    if (stopping_.load()) return;
    seen = GenerationOf(offer_.load(std::memory_order_acquire));
    WorkOn(seen, participant);
  }
}

void WorkerPool::WakeWorkersFor(int parts) {
  const int sleeping = sleeping_workers_.load();
  if (sleeping == 0) return;
  // The caller takes a part. Workers still polling may take parts too, but on a
  // busy machine a polling worker may not be running: every sleeper that a part
  // is left for is woken.
  posted_.Wake(std::min(sleeping, parts - 1));
}

void WorkerPool::AwaitParts(int parts) {
  const auto done = [&] { return parts_done_.Load() == static_cast<uint32_t>(parts); };
  if (PollFor(done, kCallerPollingTime)) return;
  caller_sleeping_.store(true);
  for (uint32_t seen = parts_done_.Load(); seen != static_cast<uint32_t>(parts);
       seen = parts_done_.Load()) {
    parts_done_.WaitWhile(seen);
  }
  caller_sleeping_.store(false);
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
  parts_done_.Store(0);
  ++generation_;
  if (generation_ == 0) ++generation_;  // 0 is what a new worker has seen
  offer_.store(MakeOffer(generation_, parts, 0));
  posted_.Store(generation_);
  WakeWorkersFor(parts);

  WorkOn(generation_, 0);
  AwaitParts(parts);
  task_ = nullptr;
  std::exception_ptr error;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    error = error_;
    error_ = nullptr;
  }
  if (error) std::rethrow_exception(error);
}
