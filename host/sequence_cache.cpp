#include "host/sequence_cache.h"

#include <new>

#include "effect/motion_sequence.h"
#include "image/zo_image.h"

PF_Err CreateSequenceCache(PF_InData* in_data, PF_OutData* out_data) {
  PF_UtilCallbacks* utils = in_data->utils;
  PF_Handle handle = utils->host_new_handle(sizeof(SequenceCache));
  // Published even when null, so the host never keeps a stale handle.
  out_data->sequence_data = handle;
  if (handle == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;

  utils->host_lock_handle(handle);
  in_data->sequence_data = handle;
  void* block = *handle;
  if (block == nullptr) {
    // A handle without a block holds no record; nothing can be written to it.
    utils->host_unlock_handle(handle);
    return PF_Err_OUT_OF_MEMORY;
  }
  new (block) SequenceCache{nullptr, nullptr, -1, 1, -1, 0, FramePlan{}};
  utils->host_unlock_handle(handle);
  return PF_Err_NONE;
}

PF_Err ReleaseSequenceCache(PF_InData* in_data, PF_OutData* out_data) {
  PF_Handle handle = in_data->sequence_data;
  if (handle == nullptr) return PF_Err_NONE;

  PF_UtilCallbacks* utils = in_data->utils;
  utils->host_lock_handle(handle);
  auto* cache = static_cast<SequenceCache*>(*handle);
  if (cache != nullptr) {
    delete cache->motion;
    delete cache->cached_grey;
    cache->motion = nullptr;
    cache->cached_grey = nullptr;
    // Disposed while locked: the host frees a locked handle as well.
    utils->host_dispose_handle(handle);
  }
  out_data->sequence_data = nullptr;
  in_data->sequence_data = nullptr;
  return PF_Err_NONE;
}
