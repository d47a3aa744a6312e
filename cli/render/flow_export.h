// The flow field that the effect computes for a frame, reproduced in the program
// with the effect's own core (effect/motion_sequence.h): the same grey images
// of the two motion frames and the same estimator. The module itself exports only
// `main`, and reading its private cache across the module boundary would tie the
// program to the module's object layout; the core is deterministic, so computing
// the field again gives the same floats.
#pragma once

#include <memory>

#include "cli/media/flow_files.h"
#include "hostkit/host_frame.h"

class MotionSequence;

class FlowExporter {
 public:
  FlowExporter(bool high_quality, bool older_host);
  ~FlowExporter();

  FlowExporter(const FlowExporter&) = delete;
  FlowExporter& operator=(const FlowExporter&) = delete;

  // The field for an output of `output_width` x `output_height` between the motion
  // layer's current and previous frames, at the reduced size. All zero when there
  // is no pair of frames to compare (either is null) or the reduced size is below
  // 2 x 2 -- the cases where the effect computes no flow. Throws CliError.
  void Compute(int32_t output_width, int32_t output_height, const HostFrame* current,
               const HostFrame* previous, FlowField& result);

 private:
  bool high_quality_;
  bool older_host_;
  // Kept from frame to frame; a new frame size rebuilds it.
  std::unique_ptr<MotionSequence> motion_;
};
