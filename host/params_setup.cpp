// PF_Cmd_PARAMS_SETUP: the two parameters the user sets, in the order the effect
// reads them (kAmountOfBlurIndex, then kMotionLayerIndex; the input layer before
// them is the host's).
#include <cstring>

#include "amount/amount_range.h"
#include "amount/blur_amount.h"
#include "host/commands.h"
#include "resources/effect_identity.h"

namespace {

// Every byte zero, the whole union included (brace initialisation would clear
// only its first member).
PF_ParamDef ClearedDefinition() {
  PF_ParamDef def;
  std::memset(&def, 0, sizeof def);
  return def;
}

PF_ParamDef AmountOfBlurDefinition(PF_InData* in_data) {
  PF_ParamDef def = ClearedDefinition();
  def.param_type = PF_Param_FIX_SLIDER;
  in_data->utils->ansi.strcpy(def.name, kAmountParamName);
  // Supervised, so the host tells the effect when the user changes it.
  def.flags = PF_ParamFlag_SUPERVISE;
  def.u.fd.value = AmountToFixed(kAmountDefault);
  def.u.fd.dephault = AmountToFixed(kAmountDefault);
  def.u.fd.valid_min = AmountToFixed(kAmountMin);
  def.u.fd.slider_min = AmountToFixed(kAmountMin);
  def.u.fd.valid_max = AmountToFixed(kAmountMax);
  def.u.fd.slider_max = AmountToFixed(kAmountMax);
  def.u.fd.precision = 2;
  def.u.fd.display_flags = 0;
  return def;
}

// Defaults to the effect's own layer until the user picks another.
PF_ParamDef MotionLayerDefinition(PF_InData* in_data) {
  PF_ParamDef def = ClearedDefinition();
  def.param_type = PF_Param_LAYER;
  in_data->utils->ansi.strcpy(def.name, kMotionLayerParamName);
  def.u.ld.dephault = PF_LayerDefault_MYSELF;
  return def;
}

}  // namespace

PF_Err SetUpParameters(PF_InData* in_data, PF_OutData* out_data) {
  constexpr int32_t kAppend = -1;
  PF_ParamDef def = AmountOfBlurDefinition(in_data);
  PF_Err err = in_data->inter.add_param(in_data->effect_ref, kAppend, &def);
  if (err != PF_Err_NONE) return err;

  def = MotionLayerDefinition(in_data);
  err = in_data->inter.add_param(in_data->effect_ref, kAppend, &def);
  if (err != PF_Err_NONE) return err;

  static_assert(kAmountOfBlurIndex == kInputLayerIndex + 1 &&
                    kMotionLayerIndex == kAmountOfBlurIndex + 1 &&
                    kEffectParamCount == kMotionLayerIndex + 1,
                "the parameters are appended in index order");
  out_data->num_params = kEffectParamCount;
  return PF_Err_NONE;
}
