#include "effect/effect_lock.h"

namespace {

std::mutex& CoreMutex() {
  static std::mutex mutex;
  return mutex;
}

// Set while this thread holds the core's lock through an entry.
thread_local bool t_holds_core_lock = false;

}  // namespace

EffectEntry::EffectEntry() {
  if (t_holds_core_lock) return;
  lock_ = std::unique_lock<std::mutex>(CoreMutex());
  t_holds_core_lock = true;
}

EffectEntry::~EffectEntry() {
  if (lock_.owns_lock()) t_holds_core_lock = false;
}

bool EffectEntry::HeldHere() { return t_holds_core_lock; }
