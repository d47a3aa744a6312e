#include "hostkit/command_params.h"

#include <cstring>

namespace {

// Every byte zero, the whole union included.
PF_ParamDef ClearedParam() {
  PF_ParamDef param;
  std::memset(&param, 0, sizeof param);
  return param;
}

PF_ParamDef InputLayerParam(const PF_LayerDef* input) {
  PF_ParamDef param = ClearedParam();
  param.param_type = PF_Param_LAYER;
  if (input != nullptr) param.u.ld = *input;
  return param;
}

PF_ParamDef AmountParam(PF_Fixed amount) {
  PF_ParamDef param = ClearedParam();
  param.param_type = PF_Param_FIX_SLIDER;
  param.u.fd.value = amount;
  return param;
}

// A layer parameter other than the input is not delivered with the command: the
// effect checks it out. The host passes its definition with no frame.
PF_ParamDef UncheckedLayerParam() {
  PF_ParamDef param = ClearedParam();
  param.param_type = PF_Param_LAYER;
  param.u.ld.dephault = PF_LayerDefault_MYSELF;
  return param;
}

}  // namespace

CommandParams::CommandParams(const PF_LayerDef* input, PF_Fixed amount)
    : input_(InputLayerParam(input)), amount_(AmountParam(amount)), motion_(UncheckedLayerParam()) {
  list_[kInputLayerParamIndex] = &input_;
  list_[kAmountParamIndex] = &amount_;
  list_[kMotionLayerParamIndex] = &motion_;
}

PF_ParamDef CheckedOutLayerParam(const PF_LayerDef& layer) {
  PF_ParamDef param = ClearedParam();
  param.param_type = PF_Param_LAYER;
  param.u.ld = layer;
  param.u.ld.dephault = PF_LayerDefault_MYSELF;
  return param;
}
