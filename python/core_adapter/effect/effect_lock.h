// Stand-in for the effect core's lock (see effect/frame_plan.h).
#pragma once

#include <mutex>

std::mutex& EffectMutex();
