// The image library's allocation pair, the overflow-free image size and the
// allocation-failure test hook.
#include "image/memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

// The test hook is off unless a test switches it on; while off, AllocateOrThrow
// reads one flag and never fails on purpose. Atomics: allocations may come from
// several threads.
std::atomic<bool> g_failure_hook_on{false};
// Calls of AllocateOrThrow left until the simulated failure while the hook is on.
std::atomic<int> g_allocations_until_failure{0};
std::atomic<long long> g_allocation_calls{0};

bool SimulatedFailureDue() {
  if (!g_failure_hook_on.load(std::memory_order_relaxed)) return false;
  if (g_allocations_until_failure.fetch_sub(1, std::memory_order_relaxed) != 1) return false;
  g_failure_hook_on.store(false, std::memory_order_relaxed);
  return true;
}

}  // namespace

void* AllocateOrThrow(size_t bytes) {
  g_allocation_calls.fetch_add(1, std::memory_order_relaxed);
  if (SimulatedFailureDue()) throw ZoErrNoMemory;
  // malloc(0) may return null; one byte keeps a zero-size block unique and non-null.
  void* memory = std::malloc(bytes == 0 ? 1 : bytes);
  if (memory == nullptr) throw ZoErrNoMemory;
  return memory;
}

void FreeMemory(void* memory) { std::free(memory); }

size_t CheckedImageBytes(int width, int height, int channels, int element_size) {
  if (width < 0 || height < 0 || channels < 0 || element_size < 0) throw ZoErrNoMemory;
  size_t bytes = static_cast<size_t>(width);
  const int factors[] = {height, channels, element_size};
  for (int factor : factors) {
    if (__builtin_mul_overflow(bytes, static_cast<size_t>(factor), &bytes)) throw ZoErrNoMemory;
  }
  // Larger blocks could not be addressed with signed byte offsets.
  if (bytes > static_cast<size_t>(PTRDIFF_MAX)) throw ZoErrNoMemory;
  return bytes;
}

void FailNthAllocationFromNow(int n) {
  g_failure_hook_on.store(false, std::memory_order_relaxed);
  g_allocations_until_failure.store(n > 0 ? n : 0, std::memory_order_relaxed);
  if (n > 0) g_failure_hook_on.store(true, std::memory_order_relaxed);
}

bool AllocationFailureHookOn() { return g_failure_hook_on.load(std::memory_order_relaxed); }

long long AllocationCallCount() { return g_allocation_calls.load(std::memory_order_relaxed); }
