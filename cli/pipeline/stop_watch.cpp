#include "cli/pipeline/stop_watch.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "cli/output/atomic_output.h"

namespace {

// SIGURG's default is to be ignored, so one sent from outside changes nothing
// (the program uses no sockets with urgent data).
constexpr int kWakeSignal = SIGURG;
// How often the flag is looked at and the enrolled threads woken: a stop ends
// a wait well within a second.
constexpr std::chrono::milliseconds kLookInterval{50};

void OnWakeSignal(int /*signal_number*/) {}

void InstallWakeHandler() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnWakeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the woken call returns EINTR
    sigaction(kWakeSignal, &action, nullptr);
  });
}

}  // namespace

StopWatch::StopWatch() : owner_(pthread_self()) {
  InstallWakeHandler();
  enrolled_.push_back(owner_);
  watcher_ = std::thread([this] { Watch(); });
}

StopWatch::~StopWatch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    Leave(owner_);
  }
  ending_changed_.notify_all();
  watcher_.join();
}

void StopWatch::SetStopAction(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_action_ = std::move(action);
}

void StopWatch::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!ending_) {
    ending_changed_.wait_for(lock, kLookInterval, [this] { return ending_; });
    if (ending_ || !StopRequested()) continue;
    if (stop_action_) {
      const std::function<void()> action = std::move(stop_action_);
      stop_action_ = nullptr;
      lock.unlock();
      action();
      lock.lock();
    }
    // Under the lock: a thread leaves only under it, so each one woken is alive.
    for (const pthread_t thread : enrolled_) pthread_kill(thread, kWakeSignal);
  }
}

void StopWatch::Enrol(pthread_t thread) {
  std::lock_guard<std::mutex> lock(mutex_);
  enrolled_.push_back(thread);
}

// Called with the lock held.
void StopWatch::Leave(pthread_t thread) {
  const auto found = std::find_if(enrolled_.begin(), enrolled_.end(),
                                  [thread](pthread_t each) { return pthread_equal(each, thread); });
  if (found != enrolled_.end()) enrolled_.erase(found);
}

StopWatch::Enrolment::Enrolment(StopWatch& watch) : watch_(watch), thread_(pthread_self()) {
  watch_.Enrol(thread_);
}

StopWatch::Enrolment::~Enrolment() {
  std::lock_guard<std::mutex> lock(watch_.mutex_);
  watch_.Leave(thread_);
}
