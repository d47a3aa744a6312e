// A process-wide pool of 32 reusable float buffers for working rows and columns.
// Once grown to the frame size, rendering frame after frame allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

class ScratchPool {
 public:
  static constexpr int kSlotCount = 32;

  ScratchPool();
  virtual ~ScratchPool();
  ScratchPool(const ScratchPool&) = delete;
  ScratchPool& operator=(const ScratchPool&) = delete;

  // A buffer of at least `count` floats (a negative count counts as 0), marked in
  // use; null when all slots are in use. May throw ZoErrNoMemory.
  float* Acquire(int count);
  // Marks the slot holding `buffer` free; an address the pool never lent is ignored.
  void Release(const float* buffer);
  // Frees every buffer and empties every slot.
  void FreeAll();

  float* buffer[kSlotCount];
  int capacity[kSlotCount];
  int in_use[kSlotCount];
};

// The process-wide pool, built at load and torn down at unload.
ScratchPool* TheScratchPool();

// A count of floats as a scratch request: at least 1; ZoErrNoMemory beyond the
// int range.
int ScratchCount(int64_t floats);

// Forward to the pool; both throw ZoErrNoMemory when there is no pool.
float* AcquireScratch(int count);
void ReleaseScratch(const float* buffer);

// Holds one scratch buffer for a scope. A pool with every slot in use counts as
// memory exhausted: the constructor throws ZoErrNoMemory instead of handing out
// a null buffer. The destructor gives the buffer back on every path.
class ScratchLine {
 public:
  explicit ScratchLine(int count);
  ~ScratchLine();
  ScratchLine(const ScratchLine&) = delete;
  ScratchLine& operator=(const ScratchLine&) = delete;
  float* data() const { return data_; }

 private:
  float* data_;
};

// One scratch buffer of `count_each` floats for each of `threads` threads, held
// for a scope as one block of the pool: For(t) is thread t's. Throws
// ZoErrNoMemory like ScratchLine, also when the block would exceed an int count.
// The splits of parallel_split.h make one for the threads they run on.
class ScratchPerThread {
 public:
  ScratchPerThread(int count_each, int threads);
  // Throws std::out_of_range for a thread outside 0 .. threads - 1.
  float* For(int thread) const;
  int threads() const { return threads_; }

 private:
  static int TotalCount(int count_each, int threads);
  int count_each_;
  int threads_;
  ScratchLine line_;
};
