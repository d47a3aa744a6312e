// The per-instance cache kept in the host's sequence-data handle.
#pragma once

#include <cstdint>

#include "host/grey_frames.h"
#include "sdk/effect_api.h"

class ZoImage;
class ZoFlowEstimator;

struct SequenceCache {
  ZoImage* flow_field;         // owned; 2-channel float flow at the reduced size
  ZoFlowEstimator* estimator;  // owned; estimator for the reduced size
  ZoImage* cached_grey;        // owned; reduced grey of the last shared-buffer frame
  int32_t flow_time;
  int32_t recompute_flow;
  int32_t cached_grey_time;
  GreyReduction cached_grey_reduction;  // the frame size and kind cached_grey was made from
};

// Makes a new handle holding a fresh cache and publishes it in both out_data and
// in_data. Returns PF_Err_INTERNAL_STRUCT_DAMAGED when no handle can be had.
PF_Err CreateSequenceCache(PF_InData* in_data, PF_OutData* out_data);

// Deletes the cache's objects, disposes its handle and clears the sequence data.
PF_Err ReleaseSequenceCache(PF_InData* in_data, PF_OutData* out_data);
