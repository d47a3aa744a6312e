// Who the effect is: the numbers and names that the entry point reports to the
// host and that the plug-in property list carries, kept in one place so the two
// always agree.
#pragma once

#include <cstdint>

#include "sdk/effect_api.h"

// Version 1.3, fix level 0, development stage, build 0, in the host's encoding.
constexpr uint32_t kEffectVersion = 0x00098000;
constexpr int32_t kEffectVersionMajor = 1;
constexpr int32_t kEffectVersionMinor = 3;

// The render checks out its layer parameter at other times than the current one,
// and the sequence data holds pointers, so the host must have it flattened.
constexpr int32_t kGlobalOutFlags =
    PF_OutFlag_WIDE_TIME_INPUT | PF_OutFlag_SEQUENCE_DATA_NEEDS_FLATTENING;
static_assert(kGlobalOutFlags == 0x12, "global out flags");

constexpr const char kEffectName[] = "Tavrin Motion Blur";
constexpr const char kEffectDescription[] = "Optical-flow motion blur, by Tavrin.";
constexpr const char kAboutFormat[] = "%s, v%d.%d\r%s";

// The parameters' indices in the render's params array: the input layer the host
// supplies, then the two that PF_Cmd_PARAMS_SETUP registers, in this order.
constexpr int32_t kInputLayerIndex = 0;
constexpr int32_t kAmountOfBlurIndex = 1;
constexpr int32_t kMotionLayerIndex = 2;
constexpr int32_t kEffectParamCount = 3;
constexpr const char kAmountParamName[] = "Amount of Blur";
constexpr const char kMotionLayerParamName[] = "Get Motion From Layer";
