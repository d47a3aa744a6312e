#include "hostkit/handle_registry.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {
constexpr unsigned char kFreshBlockByte = 0xCD;
}

HandleRegistry::~HandleRegistry() {
  for (auto& entry : blocks_) {
    std::free(entry.second.memory);
    delete entry.first;
  }
}

PF_Handle HandleRegistry::New(uint64_t size) {
  ++new_calls_;
  if (fail_at_new_call_ != 0 && new_calls_ == fail_at_new_call_) {
    fail_at_new_call_ = 0;
    return nullptr;
  }
  if (size > std::numeric_limits<size_t>::max() / 2) return nullptr;
  const size_t bytes = size == 0 ? 1 : static_cast<size_t>(size);
  void* memory = std::malloc(bytes);
  if (memory == nullptr) return nullptr;
  std::memset(memory, kFreshBlockByte, bytes);
  PF_Handle handle = new void*(memory);
  blocks_.emplace(handle, Block{memory, size, 0});
  return handle;
}

void* HandleRegistry::Lock(PF_Handle handle) {
  auto found = blocks_.find(handle);
  if (found == blocks_.end()) return nullptr;
  ++found->second.locks;
  return *handle;
}

void HandleRegistry::Unlock(PF_Handle handle) {
  auto found = blocks_.find(handle);
  // The count stops at zero, so surplus unlocks cannot make it negative.
  if (found != blocks_.end() && found->second.locks > 0) --found->second.locks;
}

void HandleRegistry::Dispose(PF_Handle handle) {
  auto found = blocks_.find(handle);
  if (found == blocks_.end()) {
    ++bad_disposes_;
    return;
  }
  std::free(found->second.memory);
  blocks_.erase(found);
  delete handle;
  ++disposed_;
}

uint64_t HandleRegistry::SizeOf(PF_Handle handle) const {
  auto found = blocks_.find(handle);
  return found == blocks_.end() ? 0 : found->second.size;
}

int32_t HandleRegistry::LockCountOf(PF_Handle handle) const {
  auto found = blocks_.find(handle);
  return found == blocks_.end() ? 0 : found->second.locks;
}

void HandleRegistry::FailNthNewFromNow(int64_t n) {
  // New counts before comparing: after 4 calls, n = 2 stores 6, and the second call from now
  // fails.
  fail_at_new_call_ = n > 0 ? new_calls_ + n : 0;
}
