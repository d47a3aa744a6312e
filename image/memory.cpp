// The image library's allocation pair, the overflow-free image size and the
// allocation-failure test hook.
#include "image/memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

// Calls of AllocateOrThrow left until the simulated failure; 0 when off. Both
// counters are shared by every thread, so a failure due in a worker fires
// there, and exactly one call fires it.
std::atomic<int> g_allocations_until_failure{0};
std::atomic<long long> g_allocation_calls{0};

bool SimulatedFailureDue() {
  int left = g_allocations_until_failure.load(std::memory_order_relaxed);
  while (left > 0) {
    if (g_allocations_until_failure.compare_exchange_weak(left, left - 1,
                                                          std::memory_order_relaxed))
      return left == 1;
  }
  return false;
}

}  // namespace

void* AllocateOrThrow(size_t bytes) {
  ++g_allocation_calls;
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

void FailNthAllocationFromNow(int n) { g_allocations_until_failure.store(n > 0 ? n : 0); }

long long AllocationCallCount() { return g_allocation_calls.load(); }
