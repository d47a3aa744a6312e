// The one lock around the effect's process-wide state.
#pragma once

#include <mutex>

// The effect keeps process-wide state (progress hooks, scratch pool, current host
// context): every command of `main`, and every client call into the core, runs
// under this one lock.
std::mutex& EffectMutex();
