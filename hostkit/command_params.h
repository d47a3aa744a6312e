// The effect's parameters as a host hands them over with every command: the
// input layer, "Amount of Blur", and "Get Motion From Layer" (a layer the effect
// checks out, so it comes with no frame).
#pragma once

#include <cstdint>

#include "sdk/effect_api.h"

// Parameter indices as the effect sees them.
constexpr int32_t kInputLayerParamIndex = 0;
constexpr int32_t kAmountParamIndex = 1;
constexpr int32_t kMotionLayerParamIndex = 2;
constexpr int32_t kCommandParamCount = 3;

class CommandParams {
 public:
  // `input` null: an input layer with no frame (commands other than a render).
  CommandParams(const PF_LayerDef* input, PF_Fixed amount);
  CommandParams(const CommandParams&) = delete;
  CommandParams& operator=(const CommandParams&) = delete;

  // The array passed to the entry function; valid while this object lives.
  PF_ParamDef** list() { return list_; }

 private:
  PF_ParamDef input_;
  PF_ParamDef amount_;
  PF_ParamDef motion_;
  PF_ParamDef* list_[kCommandParamCount];
};

// What a check-out of "Get Motion From Layer" hands back: that layer parameter
// holding `layer` (data null: no frame at that time).
PF_ParamDef CheckedOutLayerParam(const PF_LayerDef& layer);
