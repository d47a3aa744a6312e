#include "effect/effect_lock.h"

std::mutex& EffectMutex() {
  static std::mutex mutex;
  return mutex;
}
