/*
 * Answers from one cached atomic, filled at the first query from processor support and the
 * environment, or overwritten by the setter.
 */
#include "image/wide_vectors.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

bool PortableRequested() {
  const char* value = std::getenv("TAVRIN_PORTABLE");
  // Only the exact text counts: "true" or "01" requests nothing.
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// -1 until first asked; then 0 or 1.
std::atomic<int> g_enabled{-1};

}  // namespace

bool WideVectorsAvailable() {
#if TAVRIN_HAS_WIDE_VECTORS
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
#else
  return false;
#endif
}

bool WideVectorsEnabled() {
  int enabled = g_enabled.load(std::memory_order_relaxed);
  if (enabled < 0) {
    enabled = WideVectorsAvailable() && !PortableRequested() ? 1 : 0;
    // Threads racing here store the same answer, so no lock is needed.
    g_enabled.store(enabled, std::memory_order_relaxed);
  }
  return enabled == 1;
}

void SetWideVectorsEnabled(bool enabled) {
  // Passing true overrides TAVRIN_PORTABLE=1, but still stores 0 where wide copies are
  // unavailable.
  g_enabled.store(enabled && WideVectorsAvailable() ? 1 : 0, std::memory_order_relaxed);
}
