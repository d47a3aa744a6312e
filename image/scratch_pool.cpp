// The pool of 32 reusable float buffers, its one process-wide instance and the
// scoped holder of a buffer.
#include "image/scratch_pool.h"

#include <climits>
#include <cstring>
#include <stdexcept>

#include "image/memory.h"

ScratchPool::ScratchPool() {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    buffer[slot] = nullptr;
    capacity[slot] = 0;
    in_use[slot] = 0;
  }
}

ScratchPool::~ScratchPool() { FreeAll(); }

float* ScratchPool::Acquire(int count) {
  if (count < 0) count = 0;
  // A free slot that is already large enough.
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (!in_use[slot] && buffer[slot] != nullptr && capacity[slot] >= count) {
      in_use[slot] = 1;
      return buffer[slot];
    }
  }
  // Otherwise the first free slot, grown to `count`.
  int slot = 0;
  while (slot < kSlotCount && in_use[slot]) ++slot;
  if (slot == kSlotCount) return nullptr;
  // The old buffer is kept until its successor exists, so a failure leaves the
  // slot as it was.
  size_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<size_t>(count), sizeof(float), &bytes)) throw ZoErrNoMemory;
  float* grown = static_cast<float*>(AllocateOrThrow(bytes));
  if (buffer[slot] != nullptr) {
    std::memcpy(grown, buffer[slot], static_cast<size_t>(capacity[slot]) * sizeof(float));
    FreeMemory(buffer[slot]);
  }
  buffer[slot] = grown;
  capacity[slot] = count;
  in_use[slot] = 1;
  return grown;
}

void ScratchPool::Release(const float* released) {
  if (released == nullptr) return;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (buffer[slot] == released) in_use[slot] = 0;
  }
}

void ScratchPool::FreeAll() {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    FreeMemory(buffer[slot]);
    buffer[slot] = nullptr;
    capacity[slot] = 0;
    in_use[slot] = 0;
  }
}

namespace {

// Constant-initialised, so it is valid before any dynamic initialisation and
// after the instance below is destroyed.
ScratchPool* g_scratch_pool = nullptr;

// Builds the process-wide pool when the library is loaded and tears it down
// (freeing every buffer) when it is unloaded. The pointer is cleared before the
// pool's buffers are freed, so late callers see no pool rather than a dead one.
struct ProcessScratchPool {
  ScratchPool pool;
  ProcessScratchPool() { g_scratch_pool = &pool; }
  ~ProcessScratchPool() { g_scratch_pool = nullptr; }
};

ProcessScratchPool g_process_scratch_pool;

}  // namespace

ScratchPool* TheScratchPool() { return g_scratch_pool; }

int ScratchCount(int64_t floats) {
  if (floats > INT_MAX) throw ZoErrNoMemory;
  return static_cast<int>(floats < 1 ? 1 : floats);
}

float* AcquireScratch(int count) {
  ScratchPool* pool = TheScratchPool();
  if (pool == nullptr) throw ZoErrNoMemory;
  return pool->Acquire(count);
}

void ReleaseScratch(const float* buffer) {
  ScratchPool* pool = TheScratchPool();
  if (pool == nullptr) throw ZoErrNoMemory;
  pool->Release(buffer);
}

ScratchLine::ScratchLine(int count) : data_(AcquireScratch(count)) {
  if (data_ == nullptr) throw ZoErrNoMemory;
}

ScratchLine::~ScratchLine() {
  // A destructor must not throw: without a pool there is nothing to give back.
  if (ScratchPool* pool = TheScratchPool()) pool->Release(data_);
}

int ScratchPerThread::TotalCount(int count_each, int threads) {
  int total = 0;
  if (count_each < 0 || threads < 1 || __builtin_mul_overflow(count_each, threads, &total))
    throw ZoErrNoMemory;
  return total;
}

ScratchPerThread::ScratchPerThread(int count_each, int threads)
    : count_each_(count_each), threads_(threads), line_(TotalCount(count_each, threads)) {}

float* ScratchPerThread::For(int thread) const {
  if (thread < 0 || thread >= threads_)
    throw std::out_of_range("ScratchPerThread: a thread beyond the ones it was made for");
  return line_.data() + static_cast<ptrdiff_t>(thread) * count_each_;
}
