// The per-instance cache kept in the host's sequence-data handle.
#pragma once

#include <cstdint>

#include "effect/frame_plan.h"
#include "sdk/effect_api.h"

class ZoImage;
class MotionSequence;

struct SequenceCache {
  // owned; the motion session of the frame plan: its measurement and the flow
  // field at the reduced size, as left by the last flow computation
  MotionSequence* motion;
  ZoImage* cached_grey;        // owned; reduced grey of the last shared-buffer frame
  // The motion frames the stored field was computed from, to completion: the
  // time and time step (-1: no complete field); the frame plan is the
  // session's, which a new plan replaces together with the field.
  int32_t flow_time;
  int32_t recompute_flow;
  int32_t cached_grey_time;
  int32_t flow_time_step;
  FramePlan cached_grey_plan;  // the frame size and kind cached_grey was made under
};

// Makes a new handle holding a fresh cache and publishes it in both out_data and
// in_data. Returns PF_Err_INTERNAL_STRUCT_DAMAGED when no handle can be had.
PF_Err CreateSequenceCache(PF_InData* in_data, PF_OutData* out_data);

// Deletes the cache's objects, disposes its handle and clears the sequence data.
PF_Err ReleaseSequenceCache(PF_InData* in_data, PF_OutData* out_data);
