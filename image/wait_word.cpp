// Sleeping on a word: futex on Linux, a condition variable elsewhere.
#include "image/wait_word.h"

#ifdef __linux__
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#ifdef __linux__

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the kernel waits on the atomic's own four bytes");

namespace {

uint32_t* KernelAddress(std::atomic<uint32_t>& word) { return reinterpret_cast<uint32_t*>(&word); }

}  // namespace

// The kernel sleeps only while the word still holds `expected`, checked under its
// own lock, so a change made between the caller's look and the sleep is not missed.
void WaitWord::WaitWhile(uint32_t expected) {
  syscall(SYS_futex, KernelAddress(value_), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void WaitWord::Wake(int count) {
  syscall(SYS_futex, KernelAddress(value_), FUTEX_WAKE_PRIVATE, count < 1 ? 1 : count, nullptr,
          nullptr, 0);
}

#else

// The sleeper looks at the word under the mutex and the waker passes through
// the mutex after its change, so the change comes before the look or after the
// sleep has begun, where the notification finds it.
void WaitWord::WaitWhile(uint32_t expected) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return value_.load() != expected; });
}

void WaitWord::Wake(int) {
  { std::lock_guard<std::mutex> lock(mutex_); }
  changed_.notify_all();
}

#endif
