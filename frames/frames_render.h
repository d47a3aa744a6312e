// Renders numbered PNG files through an effect module as a host does: the
// module loaded through the host kit, then the lean host's command sequence
// (global, parameter and sequence set-up, one PF_Cmd_RENDER per frame in order,
// sequence and global set-down). The effect's motion comes from its own layer,
// the input files.
#pragma once

#include <cstdint>
#include <string>

#include "hostkit/sequence_names.h"
#include "sdk/effect_api.h"

struct FramesJob {
  std::string module_path;
  SequencePattern input;
  SequencePattern output;
  PF_Fixed amount = 0x10000;  // "Amount of Blur"
  bool high_quality = true;
  // Off: ends as a host that quits without the set-down commands (for the tests:
  // the module must still let the process end).
  bool set_down = true;
};

// Renders input frames 0, 1, ... up to the first missing file into the output
// files of the same numbers; returns how many. Throws FramesError (for no input
// frame, frames of different sizes, a file it cannot read or write, a module it
// cannot load, or an error from the effect).
int64_t RenderFrames(const FramesJob& job);
