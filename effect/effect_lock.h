// The one lock around the effect core's process-wide state.
#pragma once

#include <mutex>

// The core keeps process-wide state (progress hooks, scratch pool, worker pool,
// the host's current context): all work in it runs under one lock. An
// EffectEntry holds that lock for its scope unless this thread holds it already,
// so an entry inside another (a host command that calls the motion session, a
// session call that calls another) is free and never deadlocks. Every call of
// the motion session takes one itself; a client needs one only for core work
// outside the session (the host module's commands).
class EffectEntry {
 public:
  EffectEntry();
  ~EffectEntry();
  EffectEntry(const EffectEntry&) = delete;
  EffectEntry& operator=(const EffectEntry&) = delete;

  // True on a thread inside an entry.
  static bool HeldHere();

 private:
  std::unique_lock<std::mutex> lock_;  // empty for an entry inside another
};
