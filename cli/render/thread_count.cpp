/*
 * Works out a default thread count and passes a chosen one to the core.
 */
#include "cli/render/thread_count.h"

#include <cstdlib>
#include <string>

#include "effect/core_threads.h"
#include "image/worker_threads.h"

int EffectThreadsBesideInputOutput(int processors) {
  constexpr int kFewestToShare = 8;
  constexpr int kLeftForInputOutput = 2;
  // 8 processors give 6 threads, 7 give 7.
  return processors >= kFewestToShare ? processors - kLeftForInputOutput : processors;
}

void GiveThreadCountToEffect(int threads) {
  SetCoreThreadCount(threads);
  // Replaces a value already set.
  setenv(kThreadsVariable, std::to_string(threads).c_str(), 1);
}
