// A simulated compositing host: drives an effect's entry function with commands
// as a host does, fills PF_InData from its settings, serves the callbacks
// (parameters, check-outs, progress, handles, ANSI text) and records what the
// effect did. It drives any entry: a loaded module's `main` (see PluginModule) or
// the effect library's EffectMain linked in directly.
//
// Typical use:
//   SimulatedHost host(module.entry());
//   host.motion_layer().SetSource(...);            // "Get Motion From Layer"
//   host.SetAmount(1.5);                           // "Amount of Blur"
//   host.Setup();                                  // global, params, sequence set-up
//   for each frame: host.settings().current_time = t; host.Render(input, output);
//   host.Teardown();                               // sequence and global set-down
//
// One thread: the host calls the effect one command at a time; while a command
// runs, that host is the "current host" that the context-free utility callbacks
// (handles, sprintf) use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "hostkit/command_params.h"
#include "hostkit/handle_registry.h"
#include "hostkit/host_frame.h"
#include "harness/host_records.h"
#include "harness/motion_layer.h"
#include "hostkit/plugin_module.h"
#include "sdk/effect_api.h"

// What the host tells the effect in every PF_InData.
struct HostSettings {
  int32_t current_time = 0;
  int32_t time_step = 1;
  uint32_t time_scale = 30;
  int32_t quality = PF_Quality_HI;
  int16_t version_major = 13;  // below 12: an older host
  int16_t version_minor = 0;
  // Value of PF_OutData.out_flags before each command (bits the host sets).
  int32_t initial_out_flags = 0;
};

class SimulatedHost {
 public:
  // Parameter indices as the effect sees them.
  static constexpr int32_t kInputLayerIndex = kInputLayerParamIndex;
  static constexpr int32_t kAmountIndex = kAmountParamIndex;
  static constexpr int32_t kMotionLayerIndex = kMotionLayerParamIndex;
  static constexpr int32_t kParamCount = kCommandParamCount;

  // `entry` must outlive the host (a PluginModule kept alive, or EffectMain).
  // Instance 0 exists from the start.
  explicit SimulatedHost(PF_EntryFunction entry);
  ~SimulatedHost();

  SimulatedHost(const SimulatedHost&) = delete;
  SimulatedHost& operator=(const SimulatedHost&) = delete;

  // ---- Settings and parameter values ----
  HostSettings& settings() { return settings_; }
  const HostSettings& settings() const { return settings_; }
  // "Amount of Blur", as the 16.16 value the effect reads (1.0 is 0x10000).
  void SetAmountFixed(PF_Fixed amount) { amount_ = amount; }
  // Rounded to the nearest 1/65536 and clamped to the PF_Fixed range; NaN is 0.
  void SetAmount(double amount);
  PF_Fixed amount_fixed() const { return amount_; }
  static PF_Fixed ToFixed(double value);
  // "Get Motion From Layer": its frames, none, shared-buffer mode.
  MotionLayer& motion_layer() { return motion_layer_; }

  // ---- Effect instances (sequences) ----
  // A new instance without sequence data; returns its number.
  int32_t AddInstance();
  int32_t instance_count() const { return static_cast<int32_t>(instances_.size()); }
  // The instance's sequence data as the host stores it (null: none).
  PF_Handle sequence_data(int32_t instance = 0) const;
  // The host's store of it, e.g. for a test that hands an instance a foreign handle.
  void set_sequence_data(PF_Handle handle, int32_t instance = 0);

  // ---- Sending commands ----
  // Sends one command to an instance: a fresh PF_InData from the settings and the
  // instance's sequence data, a PF_OutData starting with that same sequence data
  // and `initial_out_flags`, the three parameters, and `output` (may be null).
  // Afterwards the sequence data the effect left in PF_OutData is the instance's.
  PF_Err Send(PF_Cmd cmd, int32_t instance = 0, PF_LayerDef* output = nullptr);
  // PF_Cmd_RENDER with `input` as parameter 0 and `output` as the output world.
  PF_Err Render(HostFrame& input, HostFrame& output, int32_t instance = 0);
  // The same with host worlds as given, e.g. with a row stride below width * 4.
  PF_Err RenderWorlds(PF_LayerDef& input, PF_LayerDef& output, int32_t instance = 0);
  // GLOBAL_SETUP, PARAMS_SETUP, SEQUENCE_SETUP; stops at the first error.
  PF_Err Setup(int32_t instance = 0);
  // SEQUENCE_SETDOWN then GLOBAL_SETDOWN; the first error, both always sent.
  PF_Err Teardown(int32_t instance = 0);
  // The whole usual sequence around one render: Setup, Render, Teardown.
  // Returns the first error. Stops at a failed set-up command, sending only
  // GLOBAL_SETDOWN once GLOBAL_SETUP has succeeded; after a successful sequence
  // set-up the render and both set-down commands are always sent.
  PF_Err RunFullSequence(HostFrame& input, HostFrame& output, int32_t instance = 0);

  // ---- Records ----
  const std::vector<AddParamRecord>& added_params() const { return added_params_; }
  const std::vector<CommandRecord>& commands() const { return commands_; }
  // PF_OutData of the last command sent (zero before any).
  const PF_OutData& last_out_data() const { return last_out_data_; }
  const std::vector<ProgressRecord>& progress_calls() const { return progress_calls_; }
  const std::vector<CheckoutRecord>& checkouts() const { return checkouts_; }
  int64_t checkin_count() const { return checkins_; }
  // check-ins that matched no outstanding check-out
  int64_t bad_checkin_count() const { return bad_checkins_; }
  int64_t outstanding_checkouts() const { return motion_layer_.outstanding(); }
  HandleRegistry& handles() { return handles_; }
  const HandleRegistry& handles() const { return handles_; }
  int64_t outstanding_handles() const { return handles_.outstanding(); }
  // Forgets commands, parameters, progress and check-out records (not handles,
  // instances or outstanding check-outs).
  void ClearRecords();
  // Called for every progress call, after it is recorded.
  void SetProgressObserver(std::function<void(int32_t current, int32_t total)> observer) {
    progress_observer_ = std::move(observer);
  }

  // ---- Failure injection (n counts calls from now; 1 = the next one; 0 = off) ----
  void FailNthNewHandle(int64_t n) { handles_.FailNthNewFromNow(n); }
  void FailNthAddParam(int64_t n, PF_Err error);
  void FailNthCheckout(int64_t n, PF_Err error);

  // The host whose command is running on this thread; null between commands.
  static SimulatedHost* Current();

 private:
  struct Instance;
  struct CallbackTable;

  Instance& InstanceAt(int32_t instance);
  const Instance& InstanceAt(int32_t instance) const;
  PF_InData MakeInData(Instance& instance);
  PF_Err SendWithInput(PF_Cmd cmd, Instance& instance, PF_LayerDef* input, PF_LayerDef* output);

  // Callback bodies; `instance` is the effect_ref's instance.
  PF_Err OnAddParam(int32_t index, const PF_ParamDef* def);
  PF_Err OnCheckout(Instance& instance, int32_t index, int32_t what_time, int32_t time_step,
                    uint32_t time_scale, PF_ParamDef* param);
  PF_Err OnCheckin(PF_ParamDef* param);
  PF_Err OnProgress(int32_t current, int32_t total);

  PF_EntryFunction entry_;
  HostSettings settings_;
  PF_Fixed amount_ = 0x10000;
  MotionLayer motion_layer_;
  HandleRegistry handles_;
  std::vector<std::unique_ptr<Instance>> instances_;
  std::unique_ptr<PF_UtilCallbacks> utils_;

  std::vector<AddParamRecord> added_params_;
  std::vector<CommandRecord> commands_;
  PF_OutData last_out_data_{};
  std::vector<ProgressRecord> progress_calls_;
  std::vector<CheckoutRecord> checkouts_;
  int64_t checkins_ = 0;
  int64_t bad_checkins_ = 0;
  std::function<void(int32_t, int32_t)> progress_observer_;

  int64_t add_param_calls_ = 0;
  int64_t fail_add_param_at_ = 0;
  PF_Err add_param_error_ = PF_Err_NONE;
  int64_t checkout_calls_ = 0;
  int64_t fail_checkout_at_ = 0;
  PF_Err checkout_error_ = PF_Err_NONE;
};
