/*
 * Drives one effect through its entry function. Setup, Render and Teardown all end in SendWith,
 * which builds fresh input and output structures, makes this host current and calls the entry.
 * While that call runs, the effect calls back, and effect_ref carries the host pointer that leads
 * check-outs, check-ins and progress to the On... methods. The sequence data handle and the list
 * of lent layers outlive a command, so each command continues from what the one before it left.
 */
#include "hostkit/render_host.h"

#include <algorithm>
#include <stdexcept>

#include "hostkit/command_params.h"
#include "hostkit/command_sequence.h"
#include "hostkit/current_host.h"
#include "hostkit/util_callbacks.h"

namespace {

RenderHost* HostOf(PF_ProgPtr effect_ref) { return static_cast<RenderHost*>(effect_ref); }

}  // namespace

RenderHost::RenderHost(PF_EntryFunction entry, const RenderHostSettings& settings)
    : entry_(entry), settings_(settings), utils_(UtilCallbacks()) {
  if (entry_ == nullptr) throw std::invalid_argument("RenderHost: null entry function");
}

RenderHost::~RenderHost() = default;

RenderHost* RenderHost::Current() { return CurrentHost<RenderHost>::Get(); }

PF_InteractCallbacks RenderHost::InteractCallbacks() {
  PF_InteractCallbacks callbacks{};
  // Parameter definitions are accepted but not kept; the values come from CommandParams on each
  // command.
  callbacks.add_param = [](PF_ProgPtr, int32_t, PF_ParamDef* def) -> PF_Err {
    return def != nullptr ? PF_Err_NONE : PF_Err_INTERNAL_STRUCT_DAMAGED;
  };
  callbacks.checkout_param = [](PF_ProgPtr effect_ref, int32_t index, int32_t what_time, int32_t,
                                uint32_t, PF_ParamDef* param) {
    return HostOf(effect_ref)->OnCheckout(index, what_time, param);
  };
  callbacks.checkin_param = [](PF_ProgPtr effect_ref, PF_ParamDef* param) {
    return HostOf(effect_ref)->OnCheckin(param);
  };
  callbacks.progress = [](PF_ProgPtr effect_ref, int32_t current, int32_t total) {
    return HostOf(effect_ref)->OnProgress(current, total);
  };
  return callbacks;
}

PF_UtilCallbacks RenderHost::UtilCallbacks() { return UtilCallbacksFor<RenderHost>(); }

PF_Err RenderHost::SendWith(PF_Cmd cmd, int32_t time, PF_LayerDef* input, PF_LayerDef* output) {
  // Set before the entry runs, because OnCheckout reads it when the buffer is shared.
  current_time_ = time;
  PF_InData in_data{};
  in_data.inter = InteractCallbacks();
  in_data.utils = &utils_;
  in_data.effect_ref = this;
  in_data.quality = settings_.quality;
  in_data.version.major = settings_.version_major;
  in_data.current_time = time;
  in_data.time_step = settings_.time_step;
  in_data.time_scale = settings_.time_scale;
  in_data.sequence_data = sequence_data_;
  PF_OutData out_data{};
  // Seeded with the current handle so that a command which leaves the field alone does not lose
  // the sequence data.
  out_data.sequence_data = sequence_data_;

  CommandParams params(input, settings_.amount);

  PF_Err result;
  {
    CurrentHost<RenderHost>::Guard guard(this);
    result = entry_(cmd, &in_data, &out_data, params.list(), output, nullptr);
  }
  // Taken over even when the command returns an error, so a handle the effect replaced or cleared
  // is what the next command sees.
  sequence_data_ = out_data.sequence_data;
  last_out_data_ = out_data;
  return result;
}

PF_Err RenderHost::Send(PF_Cmd cmd) { return SendWith(cmd, 0, nullptr, nullptr); }

PF_Err RenderHost::Render(int32_t time, HostFrame& input, HostFrame& output) {
  PF_LayerDef input_layer = input.AsLayer();
  PF_LayerDef output_layer = output.AsLayer();
  return SendWith(PF_Cmd_RENDER, time, &input_layer, &output_layer);
}

PF_Err RenderHost::Setup() {
  return SendSetup([this](PF_Cmd cmd) { return Send(cmd); });
}

PF_Err RenderHost::Teardown() {
  return SendTeardown([this](PF_Cmd cmd) { return Send(cmd); });
}

PF_Err RenderHost::OnCheckout(int32_t index, int32_t what_time, PF_ParamDef* param) {
  // Only "Get Motion From Layer" is a layer the effect may check out.
  if (param == nullptr || index != kMotionLayerParamIndex) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  const int32_t time = settings_.shared_buffer ? current_time_ : what_time;
  const HostFrame* frame = motion_frames_ ? motion_frames_(time) : nullptr;
  // Lent in place: the layer points at the caller's bytes.
  *param = CheckedOutLayerParam(frame != nullptr ? frame->AsReadOnlyLayer() : PF_LayerDef{});
  // Recorded even when there is no frame: the null entry keeps the count right and is matched by
  // the null pointer at check-in.
  lent_.push_back(param->u.ld.data);
  return PF_Err_NONE;
}

PF_Err RenderHost::OnCheckin(const PF_ParamDef* param) {
  if (param == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  // Removes one entry per check-in, so two check-outs of one shared address need two. An address
  // that was not lent is ignored without an error.
  const auto lent = std::find(lent_.begin(), lent_.end(), param->u.ld.data);
  if (lent != lent_.end()) lent_.erase(lent);
  return PF_Err_NONE;
}

PF_Err RenderHost::OnProgress(int32_t current, int32_t total) {
  if (progress_observer_) progress_observer_(current, total);
  return PF_Err_NONE;
}

int64_t RenderHost::CheckInLeftovers() {
  const int64_t left = outstanding_checkouts();
  lent_.clear();
  return left;
}
