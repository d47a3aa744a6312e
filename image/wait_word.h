// A 32-bit word that threads sleep on until it changes: the blocking hand-off
// of the worker pool. On Linux a sleeper waits in the kernel on the word itself
// (futex), and one call wakes any number of sleepers; elsewhere a mutex and a
// condition variable stand in.
#pragma once

#include <atomic>
#include <cstdint>

#ifndef __linux__
#include <condition_variable>
#include <mutex>
#endif

class WaitWord {
 public:
  WaitWord() = default;
  WaitWord(const WaitWord&) = delete;
  WaitWord& operator=(const WaitWord&) = delete;

  // Every access is sequentially consistent, so that of a sleeper announcing
  // itself and a thread changing the word, at least one sees the other's change.
  uint32_t Load() const { return value_.load(); }
  void Store(uint32_t value) { value_.store(value); }
  // Returns the value after adding `amount`.
  uint32_t Add(uint32_t amount) { return value_.fetch_add(amount) + amount; }

  // Sleeps while the word holds `expected`; may return early, so callers check
  // what they wait for again.
  void WaitWhile(uint32_t expected);
  // Wakes up to `count` threads sleeping on the word (at least one).
  void Wake(int count);

 private:
  std::atomic<uint32_t> value_{0};
#ifndef __linux__
  std::mutex mutex_;
  std::condition_variable changed_;
#endif
};
