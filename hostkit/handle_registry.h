// The host's memory handles: a handle is a pointer to the pointer of its block.
// The registry owns every block it hands out, counts the outstanding ones and can
// be told to refuse an allocation, as a host out of memory would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "sdk/effect_api.h"

class HandleRegistry {
 public:
  HandleRegistry() = default;
  // Frees every block still outstanding (the objects the effect kept inside are
  // not the registry's to destroy).
  ~HandleRegistry();

  HandleRegistry(const HandleRegistry&) = delete;
  HandleRegistry& operator=(const HandleRegistry&) = delete;

  // A new handle to `size` bytes filled with the byte 0xCD, so a record the effect
  // forgets to initialise shows up; null when a failure is due or memory is out.
  PF_Handle New(uint64_t size);
  // The block's address; counts the lock. Null for an unknown handle.
  void* Lock(PF_Handle handle);
  void Unlock(PF_Handle handle);
  // Frees the block and the handle, locked or not. An unknown handle is counted
  // in bad_dispose_count() and left alone.
  void Dispose(PF_Handle handle);

  bool Contains(PF_Handle handle) const { return blocks_.count(handle) != 0; }
  // Byte size asked for when the handle was made; 0 for an unknown handle.
  uint64_t SizeOf(PF_Handle handle) const;
  // Current lock count (locks minus unlocks); 0 for an unknown handle.
  int32_t LockCountOf(PF_Handle handle) const;

  // Handles made minus handles disposed.
  int64_t outstanding() const { return static_cast<int64_t>(blocks_.size()); }
  int64_t disposed_count() const { return disposed_; }
  int64_t bad_dispose_count() const { return bad_disposes_; }
  int64_t new_call_count() const { return new_calls_; }

  // The n-th New from now (1 = the next one) returns null; 0 turns it off.
  void FailNthNewFromNow(int64_t n);

 private:
  struct Block {
    void* memory;
    uint64_t size;
    int32_t locks;
  };

  std::unordered_map<PF_Handle, Block> blocks_;
  int64_t disposed_ = 0;
  int64_t bad_disposes_ = 0;
  int64_t new_calls_ = 0;
  int64_t fail_at_new_call_ = 0;  // absolute call number that fails; 0: none
};
