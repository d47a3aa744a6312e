// Wakes the threads of a run that wait in blocking calls once a stop signal has
// arrived. The kernel delivers a signal sent to the process to one of its threads
// only, and a call blocked in another thread (a reader thread in FFmpeg's read()
// of a FIFO whose writer stalls, say) goes on waiting. So a watching thread looks
// at the stop flag a few times a second; once it is set, it runs the stop action
// (cancelling the frame queues wakes the threads that wait on each other) and
// then sends kWakeSignal to every enrolled thread, again at each look until the
// watch ends, since a wake that comes just before its thread enters a call is
// lost. The wake signal's handler does nothing and is installed without
// SA_RESTART, so the blocked call returns EINTR and its caller (FFmpeg's I/O
// through its interrupt callback, StopInterruptCallback) sees the stop and gives
// up. A condition variable cannot be notified from a signal handler, hence the
// thread.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class StopWatch {
 public:
  // Starts watching; the thread that makes the watch is enrolled until it ends.
  StopWatch();
  // Stops watching (waits for a stop action under way).
  ~StopWatch();

  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;

  // Runs `action` once on the watching thread when a stop signal has arrived (at
  // the next look if one has come already). Replaces an action not yet run.
  void SetStopAction(std::function<void()> action);

  // The thread that makes it is woken after a stop for as long as it lives.
  class Enrolment {
   public:
    explicit Enrolment(StopWatch& watch);
    ~Enrolment();
    Enrolment(const Enrolment&) = delete;
    Enrolment& operator=(const Enrolment&) = delete;

   private:
    StopWatch& watch_;
    pthread_t thread_;
  };

 private:
  void Watch();
  void Enrol(pthread_t thread);
  void Leave(pthread_t thread);

  std::mutex mutex_;
  std::condition_variable ending_changed_;
  bool ending_ = false;
  std::function<void()> stop_action_;
  std::vector<pthread_t> enrolled_;  // only live threads: each leaves before it ends
  pthread_t owner_;
  std::thread watcher_;
};
