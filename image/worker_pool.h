// A fixed set of worker threads that run the parts of one piece of work together
// with the thread that asks for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "image/wait_word.h"

// task(part, participant): part is the index of the part to do; participant
// identifies the thread doing it, 0 for the calling thread and 1 .. threads - 1
// for the workers, so that a task may give each thread its own working memory.
typedef std::function<void(int part, int participant)> PartTask;

class WorkerPool {
 public:
  // The largest number of parts one Run takes.
  static constexpr int kMaxParts = 0xFFFF;

  // A pool of `threads` threads counting the caller: threads - 1 workers are
  // started (none for 1 or less). Throws std::system_error when a thread cannot
  // be started, after joining the ones that were.
  explicit WorkerPool(int threads);
  // Wakes and joins every worker.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Threads that take part in a Run, the caller included.
  int thread_count() const { return static_cast<int>(workers_.size()) + 1; }

  // Runs task(part, participant) once for every part in [0, parts) and returns
  // when all are done. The caller takes parts too. When a part throws, parts not
  // yet begun are skipped and the first exception is rethrown on the caller once
  // every thread has left the task. A Run from inside a task, or while another
  // thread's Run is under way, runs its parts one after another on its own
  // thread, and so does a Run of more than kMaxParts parts.
  void Run(int parts, const PartTask& task);

 private:
  void StopWorkers();
  void WorkerLoop(int participant);
  // Returns once an offer newer than generation `seen` is up, or the pool stops.
  void AwaitOffer(uint32_t seen);
  // Wakes as many sleeping workers as an offer of `parts` parts can use.
  void WakeWorkersFor(int parts);
  // Returns once all `parts` parts of the current Run are done.
  void AwaitParts(int parts);
  // Takes and does parts of the work of `generation` until none is left.
  void WorkOn(uint32_t generation, int participant);
  void DoPart(int part, int participant);

  std::vector<std::thread> workers_;
  // The work on offer: generation (high 32 bits), part count (next 16) and the
  // next part to take (low 16). A part is taken by advancing the low field of
  // the current generation.
  std::atomic<uint64_t> offer_{0};
  // The generation of the latest offer, changed also when the pool stops: where
  // idle workers sleep. One wake-up call reaches all the workers it names.
  WaitWord posted_;
  // Parts of the current Run done: where the caller sleeps for the last ones.
  WaitWord parts_done_;
  std::atomic<bool> failed_{false};
  std::atomic<bool> stopping_{false};
  // Workers asleep on posted_, and whether the caller sleeps on parts_done_: a
  // wake-up is only sent when a thread sleeps.
  std::atomic<int> sleeping_workers_{0};
  std::atomic<bool> caller_sleeping_{false};
  const PartTask* task_ = nullptr;
  std::exception_ptr error_;
  uint32_t generation_ = 0;

  std::mutex mutex_;  // guards error_
  std::mutex run_mutex_;  // one Run at a time
};
