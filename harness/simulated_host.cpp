/*
 * Drives an effect's entry function as a compositing host would and keeps a trace of the exchange.
 * Send, Render and RenderWorlds all meet in SendWithInput, which builds the input, calls the entry
 * and stores the outcome. During that call the effect comes back through callbacks into the On...
 * methods, which append records and return an injected error when one is due. Sequence data
 * belongs to one instance, while settings, amount, motion layer and records are shared by the
 * whole host.
 */
#include "harness/simulated_host.h"

#include <cmath>
#include <stdexcept>

#include "hostkit/command_params.h"
#include "hostkit/command_sequence.h"
#include "harness/host_callbacks.h"
#include "sdk/fixed_point.h"

SimulatedHost::SimulatedHost(PF_EntryFunction entry)
    : entry_(entry), utils_(std::make_unique<PF_UtilCallbacks>(CallbackTable::Utils())) {
  if (entry_ == nullptr) throw std::invalid_argument("SimulatedHost: null entry function");
  AddInstance();
}

// Defaulted here because the header only declares Instance, and destroying the unique_ptrs needs
// the complete type.
SimulatedHost::~SimulatedHost() = default;

PF_Fixed SimulatedHost::ToFixed(double value) { return DoubleToFixed(value); }

void SimulatedHost::SetAmount(double amount) { amount_ = ToFixed(amount); }

int32_t SimulatedHost::AddInstance() {
  const int32_t number = instance_count();
  // The heap allocation keeps the instance's address fixed when the vector grows, and MakeInData
  // hands that address to the effect as effect_ref. The number, taken before the push, is the
  // instance's index.
  instances_.push_back(std::make_unique<Instance>(Instance{this, number, nullptr}));
  return number;
}

SimulatedHost::Instance& SimulatedHost::InstanceAt(int32_t instance) {
  if (instance < 0 || instance >= instance_count()) {
    throw std::out_of_range("SimulatedHost: no such effect instance");
  }
  return *instances_[static_cast<size_t>(instance)];
}

const SimulatedHost::Instance& SimulatedHost::InstanceAt(int32_t instance) const {
  return const_cast<SimulatedHost*>(this)->InstanceAt(instance);
}

PF_Handle SimulatedHost::sequence_data(int32_t instance) const {
  return InstanceAt(instance).sequence_data;
}

void SimulatedHost::set_sequence_data(PF_Handle handle, int32_t instance) {
  InstanceAt(instance).sequence_data = handle;
}

PF_InData SimulatedHost::MakeInData(Instance& instance) {
  PF_InData in_data{};
  in_data.inter = CallbackTable::Interact();
  in_data.utils = utils_.get();
  in_data.effect_ref = &instance;
  in_data.quality = settings_.quality;
  in_data.version.major = settings_.version_major;
  in_data.version.minor = settings_.version_minor;
  in_data.current_time = settings_.current_time;
  in_data.time_step = settings_.time_step;
  in_data.time_scale = settings_.time_scale;
  in_data.sequence_data = instance.sequence_data;
  return in_data;
}

PF_Err SimulatedHost::SendWithInput(PF_Cmd cmd, Instance& instance, PF_LayerDef* input,
                                    PF_LayerDef* output) {
  PF_InData in_data = MakeInData(instance);
  PF_OutData out_data{};
  out_data.out_flags = settings_.initial_out_flags;
  // Preset so that a command which leaves out_data alone keeps its handle; starting from null, the
  // store after the call would drop it.
  out_data.sequence_data = instance.sequence_data;

  CommandParams params(input, amount_);

  PF_Err result;
  {
    // The inner block limits the guard to the entry call, also when that call throws; in that case
    // nothing is stored or recorded below.
    CallbackTable::CurrentHostGuard guard(this);
    result = entry_(cmd, &in_data, &out_data, params.list(), output, nullptr);
  }
  // Taken over even when the command failed, since the effect may have released or replaced the
  // handle before returning its error.
  instance.sequence_data = out_data.sequence_data;
  last_out_data_ = out_data;
  commands_.push_back(CommandRecord{instance.number, cmd, result, out_data});
  return result;
}

PF_Err SimulatedHost::Send(PF_Cmd cmd, int32_t instance, PF_LayerDef* output) {
  return SendWithInput(cmd, InstanceAt(instance), nullptr, output);
}

PF_Err SimulatedHost::Render(HostFrame& input, HostFrame& output, int32_t instance) {
  PF_LayerDef input_layer = input.AsLayer();
  PF_LayerDef output_layer = output.AsLayer();
  return SendWithInput(PF_Cmd_RENDER, InstanceAt(instance), &input_layer, &output_layer);
}

PF_Err SimulatedHost::RenderWorlds(PF_LayerDef& input, PF_LayerDef& output, int32_t instance) {
  return SendWithInput(PF_Cmd_RENDER, InstanceAt(instance), &input, &output);
}

PF_Err SimulatedHost::Setup(int32_t instance) {
  return SendSetup([this, instance](PF_Cmd cmd) { return Send(cmd, instance); });
}

PF_Err SimulatedHost::Teardown(int32_t instance) {
  return SendTeardown([this, instance](PF_Cmd cmd) { return Send(cmd, instance); });
}

PF_Err SimulatedHost::RunFullSequence(HostFrame& input, HostFrame& output, int32_t instance) {
  PF_Err result = Send(PF_Cmd_GLOBAL_SETUP, instance);
  if (result != PF_Err_NONE) return result;
  result = Send(PF_Cmd_PARAMS_SETUP, instance);
  if (result == PF_Err_NONE) result = Send(PF_Cmd_SEQUENCE_SETUP, instance);
  if (result != PF_Err_NONE) {
    // Only the global set-up is undone, and the result is dropped so that the caller sees the
    // error that stopped the set-up.
    Send(PF_Cmd_GLOBAL_SETDOWN, instance);
    return result;
  }
  result = Render(input, output, instance);
  const PF_Err teardown_result = Teardown(instance);
  return result != PF_Err_NONE ? result : teardown_result;
}

// The call counters and armed failures stay, so a failure requested before clearing still hits the
// same call.
void SimulatedHost::ClearRecords() {
  added_params_.clear();
  commands_.clear();
  last_out_data_ = PF_OutData{};
  progress_calls_.clear();
  checkouts_.clear();
  checkins_ = 0;
  bad_checkins_ = 0;
}

void SimulatedHost::FailNthAddParam(int64_t n, PF_Err error) {
  // Turns a count from now into an absolute call number: after 5 calls, n = 2 gives 7, so the next
  // call is let through and the one after it fails. Zero or a negative n disarms.
  fail_add_param_at_ = n > 0 ? add_param_calls_ + n : 0;
  add_param_error_ = error;
}

void SimulatedHost::FailNthCheckout(int64_t n, PF_Err error) {
  fail_checkout_at_ = n > 0 ? checkout_calls_ + n : 0;
  checkout_error_ = error;
}

PF_Err SimulatedHost::OnAddParam(int32_t index, const PF_ParamDef* def) {
  ++add_param_calls_;
  if (fail_add_param_at_ != 0 && add_param_calls_ == fail_add_param_at_) {
    // Disarmed on use, so one request fails one call; that call leaves no parameter record.
    fail_add_param_at_ = 0;
    return add_param_error_;
  }
  if (def == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  added_params_.push_back(AddParamRecord{index, *def});
  return PF_Err_NONE;
}

PF_Err SimulatedHost::OnCheckout(Instance& instance, int32_t index, int32_t what_time,
                                 int32_t time_step, uint32_t time_scale, PF_ParamDef* param) {
  ++checkout_calls_;
  CheckoutRecord record{instance.number, index, what_time, time_step, time_scale,
                        PF_Err_NONE, nullptr};
  if (fail_checkout_at_ != 0 && checkout_calls_ == fail_checkout_at_) {
    fail_checkout_at_ = 0;
    // The motion layer is not asked and param stays untouched, so an injected failure adds no
    // outstanding check-out, though it is still recorded below.
    record.result = checkout_error_;
  } else if (param == nullptr || index != kMotionLayerIndex) {
    // Only "Get Motion From Layer" is a layer the effect may check out here.
    record.result = PF_Err_INTERNAL_STRUCT_DAMAGED;
  } else {
    *param = CheckedOutLayerParam(motion_layer_.CheckOut(what_time, settings_.current_time));
    record.data = param->u.ld.data;
  }
  checkouts_.push_back(record);
  return record.result;
}

PF_Err SimulatedHost::OnCheckin(PF_ParamDef* param) {
  if (param == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  ++checkins_;
  // An unmatched check-in raises both counters, yet the effect still gets PF_Err_NONE.
  if (!motion_layer_.CheckIn(param->u.ld)) ++bad_checkins_;
  return PF_Err_NONE;
}

PF_Err SimulatedHost::OnProgress(int32_t current, int32_t total) {
  progress_calls_.push_back(ProgressRecord{current, total});
  if (progress_observer_) progress_observer_(current, total);
  return PF_Err_NONE;
}
