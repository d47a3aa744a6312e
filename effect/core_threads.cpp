#include "effect/core_threads.h"

#include "effect/effect_lock.h"
#include "image/parallel_split.h"
#include "image/worker_threads.h"

int CoreThreadCount() {
  const EffectEntry entry;
  return SplitThreadCount();
}

void SetCoreThreadCount(int threads) {
  if (threads < 1) threads = 1;
  if (threads > kMaxWorkerThreads) threads = kMaxWorkerThreads;
  // Under the core's lock no split is under way, so an old pool is joined here.
  const EffectEntry entry;
  ChooseWorkerThreads(threads);
}
