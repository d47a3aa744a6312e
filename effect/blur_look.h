// The looks a frame can be blurred with, and their names as the clients spell
// them ("classic", "refined").
#pragma once

#include <string>

enum class BlurLook {
  // The host module's look: samples from end to end of the flow against the
  // previous frame.
  kClassic,
  // Midpoint samples along the motion at the frame itself, measured against
  // both neighbours (effect/frame_motion.h, blur/midpoint_blur.h).
  kRefined,
};

const char* LookName(BlurLook look);

// The look named `name`; false, `look` untouched, for any other name.
bool ParseLook(const std::string& name, BlurLook* look);
