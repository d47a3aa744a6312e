// Internal to the simulated host: the per-instance state that effect_ref points
// at, and the tables of C callbacks that the host puts into PF_InData.
#pragma once

#include "hostkit/current_host.h"
#include "harness/simulated_host.h"

struct SimulatedHost::Instance {
  SimulatedHost* host;
  int32_t number;
  PF_Handle sequence_data;
};

struct SimulatedHost::CallbackTable {
  // add_param, checkout_param, checkin_param, progress; they reach the host and
  // instance through effect_ref.
  static PF_InteractCallbacks Interact();
  // Handles and ANSI text; they reach the host through SimulatedHost::Current().
  static PF_UtilCallbacks Utils();
  // The instance that an effect_ref handed out by this host stands for.
  static Instance* InstanceOf(PF_ProgPtr effect_ref);
  // Makes `host` the current host for the lifetime of the guard.
  using CurrentHostGuard = CurrentHost<SimulatedHost>::Guard;
};
