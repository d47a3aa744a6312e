// The life of the per-instance cache in the host's sequence-data handle.
#include <gtest/gtest.h>

#include <memory>

#include "effect/frame_plan.h"
#include "effect/motion_sequence.h"
#include "harness/simulated_host.h"
#include "host/sequence_cache.h"
#include "image/zo_image.h"
#include "tests/host/entry_points.h"

namespace {

// Drives the effect through a simulated host with sequence commands and checks the cache record
// that the effect leaves behind the sequence-data handle. The parameterised tests run once per
// entry kind and judge each command by the record's fields and by the host's handle counts. The
// release tests go through EffectMain alone: they plant objects of counting subclasses in the
// record and watch their destructors run. CacheIn is the way into the record; it gives null for a
// null handle and also for a handle whose block pointer is null.
SequenceCache* CacheIn(PF_Handle handle) {
  return handle == nullptr ? nullptr : static_cast<SequenceCache*>(*handle);
}

// A fresh record holds no objects, has both times at -1 and asks for the flow to be computed. The
// lock count must be back at 0, so a lock the effect forgot to release shows here. The fatal
// checks return from this helper only; the calling test carries on.
void ExpectFreshCache(const SimulatedHost& host, PF_Handle handle) {
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(host.handles().SizeOf(handle), sizeof(SequenceCache));
  EXPECT_EQ(host.handles().LockCountOf(handle), 0) << "locked and unlocked once";
  const SequenceCache* cache = CacheIn(handle);
  // A non-null handle can still point at a null block, so the record needs its own check before
  // the fields are read.
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->motion, nullptr);
  EXPECT_EQ(cache->cached_grey, nullptr);
  EXPECT_EQ(cache->flow_time, -1);
  EXPECT_EQ(cache->recompute_flow, 1);
  EXPECT_EQ(cache->cached_grey_time, -1);
}

class SequenceCacheTest : public ::testing::TestWithParam<EntryKind> {
 protected:
  void SetUp() override {
    PF_EntryFunction entry = EntryFor(GetParam());
    // A fatal failure here skips the test body, but TearDown still runs. That is why TearDown
    // checks host_ before using it.
    ASSERT_NE(entry, nullptr);
    host_ = std::make_unique<SimulatedHost>(entry);
  }
  void TearDown() override {
    if (host_) {
      // Checked after each test, so a handle disposed twice is caught even where a test looks only
      // at the outstanding count.
      EXPECT_EQ(host_->handles().bad_dispose_count(), 0);
    }
  }

  SimulatedHost& host() { return *host_; }

 private:
  std::unique_ptr<SimulatedHost> host_;
};

INSTANTIATE_TEST_SUITE_P(BothEntries, SequenceCacheTest,
                         ::testing::Values(EntryKind::kLinked, EntryKind::kModule), EntryName);

TEST_P(SequenceCacheTest, SetupCreatesAFreshCacheAndSetdownDisposesIt) {
  ASSERT_EQ(host().Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
  // The effect hands the handle over in out_data and the host keeps it for later commands, so both
  // views must agree.
  EXPECT_EQ(host().last_out_data().sequence_data, host().sequence_data());
  ExpectFreshCache(host(), host().sequence_data());
  EXPECT_EQ(host().outstanding_handles(), 1);

  ASSERT_EQ(host().Send(PF_Cmd_SEQUENCE_SETDOWN), PF_Err_NONE);
  EXPECT_EQ(host().sequence_data(), nullptr);
  EXPECT_EQ(host().outstanding_handles(), 0);
}

TEST_P(SequenceCacheTest, SetupAlwaysMakesANewCache) {
  ASSERT_EQ(host().Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
  PF_Handle first = host().sequence_data();
  // Marks the first record. Had the second set-up carried it over, the flag would still be 0 where
  // ExpectFreshCache wants 1.
  CacheIn(first)->recompute_flow = 0;
  ASSERT_EQ(host().Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
  EXPECT_NE(host().sequence_data(), first);
  ExpectFreshCache(host(), host().sequence_data());
}

TEST_P(SequenceCacheTest, ResetupKeepsExistingDataUntouched) {
  ASSERT_EQ(host().Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
  PF_Handle handle = host().sequence_data();
  // Both values differ from the fresh ones, 1 and -1, so a record that was remade or reset in
  // place would show.
  CacheIn(handle)->recompute_flow = 0;
  CacheIn(handle)->flow_time = 42;

  ASSERT_EQ(host().Send(PF_Cmd_SEQUENCE_RESETUP), PF_Err_NONE);
  EXPECT_EQ(host().sequence_data(), handle);
  EXPECT_EQ(CacheIn(handle)->recompute_flow, 0);
  EXPECT_EQ(CacheIn(handle)->flow_time, 42);
  EXPECT_EQ(host().outstanding_handles(), 1);
}

TEST_P(SequenceCacheTest, ResetupWithoutDataCreatesAFreshCache) {
  ASSERT_EQ(host().Send(PF_Cmd_SEQUENCE_RESETUP), PF_Err_NONE);
  ExpectFreshCache(host(), host().sequence_data());
  EXPECT_EQ(host().outstanding_handles(), 1);
}

TEST_P(SequenceCacheTest, FlattenReleasesTheCacheAndLaterReleasesDoNothing) {
  ASSERT_EQ(host().Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
  // Only the first command finds a handle. The second flatten and the set-down arrive without data
  // and must still succeed, which is why the dispose count after the loop is 1, not 3.
  for (PF_Cmd cmd : {PF_Cmd_SEQUENCE_FLATTEN, PF_Cmd_SEQUENCE_FLATTEN, PF_Cmd_SEQUENCE_SETDOWN}) {
    EXPECT_EQ(host().Send(cmd), PF_Err_NONE) << "command " << cmd;
    EXPECT_EQ(host().sequence_data(), nullptr) << "command " << cmd;
    EXPECT_EQ(host().last_out_data().sequence_data, nullptr);
    EXPECT_EQ(host().outstanding_handles(), 0) << "command " << cmd;
  }
  EXPECT_EQ(host().handles().disposed_count(), 1);

  // The host sets the flattened sequence up again: a fresh cache.
  ASSERT_EQ(host().Send(PF_Cmd_SEQUENCE_RESETUP), PF_Err_NONE);
  ExpectFreshCache(host(), host().sequence_data());
  ASSERT_EQ(host().Send(PF_Cmd_SEQUENCE_SETDOWN), PF_Err_NONE);
  EXPECT_EQ(host().outstanding_handles(), 0);
}

TEST_P(SequenceCacheTest, NoHandleGives512AndNoSequenceData) {
  for (PF_Cmd cmd : {PF_Cmd_SEQUENCE_SETUP, PF_Cmd_SEQUENCE_RESETUP}) {
    // Armed again for each command, since an injected failure fires once. That also lets the
    // attempt after the loop succeed.
    host().FailNthNewHandle(1);
    EXPECT_EQ(host().Send(cmd), PF_Err_INTERNAL_STRUCT_DAMAGED) << "command " << cmd;
    EXPECT_EQ(host().last_out_data().sequence_data, nullptr);
    EXPECT_EQ(host().sequence_data(), nullptr);
    EXPECT_EQ(host().outstanding_handles(), 0);
  }
  // The next attempt gets a handle.
  ASSERT_EQ(host().Send(PF_Cmd_SEQUENCE_RESETUP), PF_Err_NONE);
  ExpectFreshCache(host(), host().sequence_data());
  ASSERT_EQ(host().Send(PF_Cmd_SEQUENCE_SETDOWN), PF_Err_NONE);
}

TEST_P(SequenceCacheTest, UserChangedParamLetsTheNextRenderReuseTheFlow) {
  ASSERT_EQ(host().Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
  PF_Handle handle = host().sequence_data();
  ASSERT_EQ(host().Send(PF_Cmd_USER_CHANGED_PARAM), PF_Err_NONE);
  EXPECT_EQ(host().sequence_data(), handle);
  const SequenceCache* cache = CacheIn(handle);
  // The command clears this one flag; the times and the motion pointer keep their fresh values.
  EXPECT_EQ(cache->recompute_flow, 0);
  EXPECT_EQ(cache->flow_time, -1);
  EXPECT_EQ(cache->cached_grey_time, -1);
  EXPECT_EQ(cache->motion, nullptr);
  ASSERT_EQ(host().Send(PF_Cmd_SEQUENCE_SETDOWN), PF_Err_NONE);
}

TEST_P(SequenceCacheTest, UserChangedParamWithoutDataDoesNothing) {
  EXPECT_EQ(host().Send(PF_Cmd_USER_CHANGED_PARAM), PF_Err_NONE);
  EXPECT_EQ(host().sequence_data(), nullptr);
  // Counting calls is stricter than looking at the sequence data: a handle made and disposed
  // within the command would also leave that null.
  EXPECT_EQ(host().handles().new_call_count(), 0);
}

// A handle whose block pointer is null holds no record: nothing is read or
// written through it, and it is not the effect's to dispose.
TEST_P(SequenceCacheTest, HandleWithoutRecordIsLeftAlone) {
  // The handle is the address of this local, so it never came from the host's handle table.
  // Disposing it would count as a bad dispose in TearDown.
  void* no_block = nullptr;
  for (PF_Cmd cmd : {PF_Cmd_USER_CHANGED_PARAM, PF_Cmd_SEQUENCE_RESETUP}) {
    host().set_sequence_data(&no_block);
    EXPECT_EQ(host().Send(cmd), PF_Err_NONE) << "command " << cmd;
    EXPECT_EQ(host().sequence_data(), &no_block) << "command " << cmd;
  }
  // Set-down still clears the sequence data, although it must not dispose the handle.
  EXPECT_EQ(host().Send(PF_Cmd_SEQUENCE_SETDOWN), PF_Err_NONE);
  EXPECT_EQ(host().sequence_data(), nullptr);
  EXPECT_EQ(host().handles().disposed_count(), 0);
}

TEST_P(SequenceCacheTest, InstancesKeepTheirOwnCaches) {
  const int32_t second = host().AddInstance();
  ASSERT_EQ(host().Send(PF_Cmd_SEQUENCE_SETUP, 0), PF_Err_NONE);
  ASSERT_EQ(host().Send(PF_Cmd_SEQUENCE_SETUP, second), PF_Err_NONE);
  ASSERT_NE(host().sequence_data(0), host().sequence_data(second));

  // Sent to the second instance alone: its flag drops to 0 while the first instance's record stays
  // at 1.
  ASSERT_EQ(host().Send(PF_Cmd_USER_CHANGED_PARAM, second), PF_Err_NONE);
  EXPECT_EQ(CacheIn(host().sequence_data(0))->recompute_flow, 1);
  EXPECT_EQ(CacheIn(host().sequence_data(second))->recompute_flow, 0);

  ASSERT_EQ(host().Send(PF_Cmd_SEQUENCE_SETDOWN, 0), PF_Err_NONE);
  EXPECT_EQ(host().outstanding_handles(), 1);
  EXPECT_NE(host().sequence_data(second), nullptr);
  ASSERT_EQ(host().Send(PF_Cmd_SEQUENCE_SETDOWN, second), PF_Err_NONE);
  EXPECT_EQ(host().outstanding_handles(), 0);
}

// Releasing the cache deletes its objects through their virtual destructors.
int g_destroyed_images = 0;
// Both counters are global because the destructors run inside the effect, out of the test's reach.
// They add up across tests, so a test zeroes the ones it reads just before the release.
int g_destroyed_sequences = 0;

// Stands in for the cached grey image. The record holds a ZoImage pointer, so the count rises only
// if the delete reaches the derived destructor.
class CountedImage : public ZoImage {
 public:
  CountedImage(int channels) : ZoImage(4, 3, channels, ZoFloat, 0) {}
  ~CountedImage() override { ++g_destroyed_images; }
};

class CountedSequence : public MotionSequence {
 public:
  // Plans a small 16 by 12 frame at once, so the release meets a sequence that has been planned
  // and not a bare one.
  CountedSequence() { Replan(PlanFrame(16, 12, true, false)); }
  ~CountedSequence() override { ++g_destroyed_sequences; }
};

TEST(SequenceCacheRelease, DeletesMotionSequenceAndCachedGrey) {
  for (PF_Cmd release : {PF_Cmd_SEQUENCE_FLATTEN, PF_Cmd_SEQUENCE_SETDOWN}) {
    SimulatedHost host(EffectMain);
    ASSERT_EQ(host.Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
    SequenceCache* cache = CacheIn(host.sequence_data());
    // The record owns these raw pointers from here on. The release deletes them, and a delete in
    // the test would be a second one.
    cache->motion = new CountedSequence();
    cache->cached_grey = new CountedImage(1);
    // Zeroed after construction and right before the release, so exactly 1 means deleted once: 0
    // would be a leak, 2 a double delete.
    g_destroyed_images = 0;
    g_destroyed_sequences = 0;

    ASSERT_EQ(host.Send(release), PF_Err_NONE);
    EXPECT_EQ(g_destroyed_images, 1) << "command " << release;
    EXPECT_EQ(g_destroyed_sequences, 1) << "command " << release;
    EXPECT_EQ(host.outstanding_handles(), 0);
  }
}

TEST(SequenceCacheRelease, SkipsObjectsThatWereNeverMade) {
  SimulatedHost host(EffectMain);
  ASSERT_EQ(host.Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
  // Only the grey image is planted and motion stays null, so the release has to pass over the null
  // pointer and still delete the image.
  CacheIn(host.sequence_data())->cached_grey = new CountedImage(1);
  g_destroyed_images = 0;
  ASSERT_EQ(host.Send(PF_Cmd_SEQUENCE_SETDOWN), PF_Err_NONE);
  EXPECT_EQ(g_destroyed_images, 1);
  EXPECT_EQ(host.outstanding_handles(), 0);
}

}  // namespace
