// The motion of each frame read from files (--motion-in) instead of measured:
// Middlebury .flo files as --flow-out writes them, or OpenEXR files with the
// motion in two channels (cli/media/exr_motion.h), one file per frame named by
// the frame's number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/media/flow_files.h"
#include "effect/frame_plan.h"
#include "hostkit/sequence_names.h"

// What is wrong with --motion-in `pattern` and --motion-channels `channels`
// (a pattern that is not one, a kind other than .flo and .exr, channels FFmpeg
// cannot deliver); empty when nothing is.
std::string MotionFilesProblem(const std::string& pattern, const std::string& channels);

class MotionFiles {
 public:
  // `pattern` a sequence pattern ("motion/%04d.flo"); `channels` the EXR
  // channel names of --motion-channels. Throws CliError (status 2) for what
  // MotionFilesProblem finds.
  MotionFiles(const std::string& pattern, const std::string& channels);

  // The motion of frame `number` for frames of `plan`, into `field`. Throws
  // CliError naming the file when it is missing, cannot be read, or has a
  // size that fits neither the frame nor the flow (effect/given_motion.h).
  void Read(int64_t number, const FramePlan& plan, FlowField& field);

 private:
  void Decode(const std::string& name, FlowField& field);

  SequencePattern pattern_;
  bool exr_ = false;
  std::string layer_;
  std::vector<uint8_t> bytes_;  // reused from frame to frame
};
