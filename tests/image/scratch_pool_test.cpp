// The scratch buffer pool: reuse, growth that keeps the old contents, the
// 32-slot limit, foreign releases, failures that leave slots untouched, the
// process-wide instance and the scoped ScratchLine.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "image/memory.h"
#include "image/scratch_pool.h"

namespace {

// Slot contents, for checking that an operation changed nothing.
struct SlotSnapshot {
  // Copies the buffer addresses and bookkeeping of every slot, not the floats the buffers hold.
  explicit SlotSnapshot(const ScratchPool& pool) {
    for (int s = 0; s < ScratchPool::kSlotCount; ++s) {
      buffers.push_back(pool.buffer[s]);
      capacities.push_back(pool.capacity[s]);
      in_use.push_back(pool.in_use[s]);
    }
  }
  bool operator==(const SlotSnapshot& other) const {
    return buffers == other.buffers && capacities == other.capacities && in_use == other.in_use;
  }
  std::vector<float*> buffers;
  std::vector<int> capacities;
  std::vector<int> in_use;
};

class ScratchPoolTest : public ::testing::Test {
 protected:
  // Keeps a failure armed by one test from carrying over into the next, should that test end
  // before an allocation uses it up.
  void TearDown() override { FailNthAllocationFromNow(0); }
  // gtest builds a new fixture for each test, so each starts with its own empty pool and slot 0 is
  // the first one handed out.
  ScratchPool pool;
};

TEST_F(ScratchPoolTest, StartsEmpty) {
  for (int s = 0; s < ScratchPool::kSlotCount; ++s) {
    EXPECT_EQ(pool.buffer[s], nullptr);
    EXPECT_EQ(pool.capacity[s], 0);
    EXPECT_EQ(pool.in_use[s], 0);
  }
}

// A smaller request reuses the slot and leaves its capacity at 100; a larger one grows the same
// slot to 200. Growing may move the buffer, so the new pointer is checked against slot 0 and not
// against the old address.
TEST_F(ScratchPoolTest, ReleasedBufferIsReusedAndGrownKeepingItsContents) {
  float* first = pool.Acquire(100);
  ASSERT_NE(first, nullptr);
  for (int i = 0; i < 100; ++i) first[i] = static_cast<float>(i) + 0.5f;
  pool.Release(first);
  EXPECT_EQ(pool.Acquire(50), first);
  EXPECT_EQ(pool.capacity[0], 100);
  pool.Release(first);

  float* grown = pool.Acquire(200);
  EXPECT_EQ(pool.buffer[0], grown);
  EXPECT_EQ(pool.capacity[0], 200);
  EXPECT_EQ(pool.in_use[0], 1);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(grown[i], static_cast<float>(i) + 0.5f) << "float " << i;
  grown[199] = 1.0f;  // the whole new capacity is writable
}

TEST_F(ScratchPoolTest, HeldBufferSendsTheNextRequestToTheNextSlot) {
  float* first = pool.Acquire(100);
  float* second = pool.Acquire(100);
  EXPECT_NE(first, second);
  EXPECT_EQ(pool.buffer[1], second);
  EXPECT_EQ(pool.in_use[0] + pool.in_use[1], 2);
}

// Slot 0 is free but holds 10 floats, slot 1 is free and holds 500. A request for 300 must skip
// slot 0 and take slot 1, which needs no allocation, so slot 0 keeps its capacity.
TEST_F(ScratchPoolTest, LargeEnoughLaterSlotIsPreferredToGrowingAnEarlierOne) {
  float* small = pool.Acquire(10);
  float* large = pool.Acquire(500);
  pool.Release(small);
  pool.Release(large);
  EXPECT_EQ(pool.Acquire(300), large);
  EXPECT_EQ(pool.capacity[0], 10);
}

TEST_F(ScratchPoolTest, ThirtyThirdRequestGetsNoneAndChangesNoSlot) {
  for (int s = 0; s < ScratchPool::kSlotCount; ++s) ASSERT_NE(pool.Acquire(8), nullptr);
  const SlotSnapshot before(pool);
  // Eight floats would fit any slot and 1000 would need growth; with all slots held, both get null
  // rather than an exception.
  EXPECT_EQ(pool.Acquire(8), nullptr);
  EXPECT_EQ(pool.Acquire(1000), nullptr);
  EXPECT_TRUE(SlotSnapshot(pool) == before);
}

TEST_F(ScratchPoolTest, ForeignOrNullReleaseChangesNothing) {
  float* held = pool.Acquire(16);
  ASSERT_NE(held, nullptr);
  const SlotSnapshot before(pool);
  float foreign[16];
  pool.Release(foreign);
  // An address inside a held buffer is foreign as well: only the exact pointer that Acquire
  // returned frees a slot.
  pool.Release(held + 1);
  pool.Release(nullptr);
  EXPECT_TRUE(SlotSnapshot(pool) == before);
}

TEST_F(ScratchPoolTest, AllocationFailureLeavesTheSlotAsItWas) {
  float* buffer = pool.Acquire(10);
  pool.Release(buffer);
  const SlotSnapshot before(pool);
  // The next allocation fails, which is the one Acquire(20) needs to grow the free slot beyond its
  // 10 floats.
  FailNthAllocationFromNow(1);
  EXPECT_THROW(pool.Acquire(20), ZoErr);
  EXPECT_TRUE(SlotSnapshot(pool) == before);
  EXPECT_EQ(pool.Acquire(10), buffer);  // the old buffer is still whole
}

// A count of -5 is recorded as capacity 0 and still yields a non-null pointer. That slot stays
// held, so the request for 0 floats must come from another one.
TEST_F(ScratchPoolTest, NegativeAndZeroCountsGetABuffer) {
  float* none = pool.Acquire(-5);
  EXPECT_NE(none, nullptr);
  EXPECT_EQ(pool.capacity[0], 0);
  EXPECT_NE(pool.Acquire(0), none);
}

// Slot 0 is still held and slot 1 already released when FreeAll runs; both must end up like the
// slots of a new pool, so pointers handed out earlier are invalid afterwards.
TEST_F(ScratchPoolTest, FreeAllEmptiesEverySlot) {
  pool.Acquire(10);
  pool.Release(pool.Acquire(20));
  pool.FreeAll();
  EXPECT_TRUE(SlotSnapshot(pool) == SlotSnapshot(ScratchPool()));
}

TEST(ProcessScratchPoolTest, ForwardersUseTheOneInstance) {
  ScratchPool* pool = TheScratchPool();
  ASSERT_NE(pool, nullptr);
  float* buffer = AcquireScratch(64);
  ASSERT_NE(buffer, nullptr);
  // Searches for the slot instead of assuming slot 0, because the process-wide pool keeps whatever
  // earlier code in the process left in it.
  int slot = 0;
  while (slot < ScratchPool::kSlotCount && pool->buffer[slot] != buffer) ++slot;
  ASSERT_LT(slot, ScratchPool::kSlotCount);
  EXPECT_EQ(pool->in_use[slot], 1);
  ReleaseScratch(buffer);
  EXPECT_EQ(pool->in_use[slot], 0);
}

TEST(ProcessScratchPoolTest, ScratchLineReleasesOnEveryPath) {
  ScratchPool* pool = TheScratchPool();
  float* held = nullptr;
  try {
    ScratchLine line(32);
    // The address is kept after the line is gone only to find its slot again; it is never
    // dereferenced. A released buffer stays in its slot, so the search below can still match it.
    held = line.data();
    line.data()[31] = 1.0f;
    // Leaves the scope by stack unwinding, so only the destructor of line can release the slot.
    throw ZoErrNoMemory;
  } catch (ZoErr) {
  }
  int slot = 0;
  while (slot < ScratchPool::kSlotCount && pool->buffer[slot] != held) ++slot;
  ASSERT_LT(slot, ScratchPool::kSlotCount);
  EXPECT_EQ(pool->in_use[slot], 0);
}

TEST(ProcessScratchPoolTest, ScratchLineThrowsWhenEverySlotIsHeld) {
  std::vector<float*> held;
  for (int s = 0; s < ScratchPool::kSlotCount; ++s) {
    // Slots already held elsewhere make some requests return null; those are skipped, and the pool
    // is full after the loop either way.
    if (float* buffer = AcquireScratch(4)) held.push_back(buffer);
  }
  // AcquireScratch reports a full pool with null, while ScratchLine turns it into an exception, so
  // a constructed line has a buffer.
  EXPECT_THROW(ScratchLine line(4), ZoErr);
  for (float* buffer : held) ReleaseScratch(buffer);
  ScratchLine line(4);  // a slot is free again
  EXPECT_NE(line.data(), nullptr);
}

// Each thread's buffer lies inside the one block, apart from the others; a
// thread beyond the count the block was made for gets none.
TEST(ProcessScratchPoolTest, ScratchPerThreadLendsOnlyToItsThreads) {
  // One block of 3 x 10 floats; thread t gets the part starting at float 10 * t.
  const ScratchPerThread buffers(10, 3);
  EXPECT_EQ(buffers.threads(), 3);
  EXPECT_EQ(buffers.For(1), buffers.For(0) + 10);
  EXPECT_EQ(buffers.For(2), buffers.For(0) + 20);
  EXPECT_THROW(buffers.For(3), std::out_of_range);
  EXPECT_THROW(buffers.For(-1), std::out_of_range);
  // 2^30 floats for each of 4 threads make 2^32, above the int maximum of 2^31 - 1. In 32-bit
  // arithmetic the product would wrap to 0, so the size has to be checked before it is used.
  EXPECT_THROW(ScratchPerThread(1 << 30, 4), ZoErr);  // beyond an int count
}

}  // namespace
