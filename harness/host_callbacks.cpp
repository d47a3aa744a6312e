/*
 * Builds the tables of C callbacks through which an effect calls into the simulated host. The
 * interaction callbacks are lambdas without captures, so that they convert to plain function
 * pointers, and they forward to the host's own handlers.
 */
#include "harness/host_callbacks.h"

#include "hostkit/util_callbacks.h"

SimulatedHost* SimulatedHost::Current() { return CurrentHost<SimulatedHost>::Get(); }

// The cast checks nothing: effect_ref must point to an Instance that is still alive.
SimulatedHost::Instance* SimulatedHost::CallbackTable::InstanceOf(PF_ProgPtr effect_ref) {
  return static_cast<Instance*>(effect_ref);
}

PF_InteractCallbacks SimulatedHost::CallbackTable::Interact() {
  PF_InteractCallbacks callbacks{};
  callbacks.add_param = [](PF_ProgPtr effect_ref, int32_t index, PF_ParamDef* def) {
    return InstanceOf(effect_ref)->host->OnAddParam(index, def);
  };
  callbacks.checkout_param = [](PF_ProgPtr effect_ref, int32_t index, int32_t what_time,
                                int32_t time_step, uint32_t time_scale, PF_ParamDef* param) {
    // The handler gets the instance too, while the other callbacks pass on only the host's
    // arguments.
    Instance* instance = InstanceOf(effect_ref);
    return instance->host->OnCheckout(*instance, index, what_time, time_step, time_scale, param);
  };
  callbacks.checkin_param = [](PF_ProgPtr effect_ref, PF_ParamDef* param) {
    return InstanceOf(effect_ref)->host->OnCheckin(param);
  };
  callbacks.progress = [](PF_ProgPtr effect_ref, int32_t current, int32_t total) {
    return InstanceOf(effect_ref)->host->OnProgress(current, total);
  };
  return callbacks;
}

PF_UtilCallbacks SimulatedHost::CallbackTable::Utils() { return UtilCallbacksFor<SimulatedHost>(); }
