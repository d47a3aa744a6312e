#include "effect/effect_lock.h"

#include <atomic>
#include <thread>

namespace {

std::mutex& CoreMutex() {
  static std::mutex mutex;
  return mutex;
}

// The thread that holds the core's lock through an entry; no thread when none
// does. Only the holder writes its own id, so a thread reads its own id here
// exactly while it holds the lock. (Not a thread_local: a module's thread-local
// block outlives the module on every thread that touched it.)
std::atomic<std::thread::id> g_holder{};

}  // namespace

EffectEntry::EffectEntry() {
  if (HeldHere()) return;
  lock_ = std::unique_lock<std::mutex>(CoreMutex());
  g_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

EffectEntry::~EffectEntry() {
  if (lock_.owns_lock()) g_holder.store(std::thread::id(), std::memory_order_relaxed);
}

bool EffectEntry::HeldHere() {
  return g_holder.load(std::memory_order_relaxed) == std::this_thread::get_id();
}
