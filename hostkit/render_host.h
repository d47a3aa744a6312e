// The lean host for one effect instance, which the command-line renderer and
// tavrin-frames drive. It sends commands with PF_InData filled from its
// settings, lends the motion layer's frames to the effect in place (the effect
// only reads them; nothing is copied), keeps the sequence data in host handles
// and records nothing. The simulated host in
// harness/ is the recording one, for the tests.
//
// One thread: every command and callback runs on the thread that sends; while a
// command runs, this host is the current host that the context-free utility
// callbacks (handles) reach.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "hostkit/handle_registry.h"
#include "hostkit/host_frame.h"
#include "sdk/effect_api.h"

// What the host tells the effect.
struct RenderHostSettings {
  int32_t time_step = 1;
  uint32_t time_scale = 25;
  int32_t quality = PF_Quality_HI;
  int16_t version_major = 13;  // below 12: an older host
  PF_Fixed amount = 0x10000;   // "Amount of Blur"
  // An older host's single buffer: both check-outs of a render get the frame at
  // the current time, at one address.
  bool shared_buffer = false;
};

// The motion layer's frame at a host time, or null when it has none. The frame
// must stay where it is until it is checked in (or CheckInLeftovers).
using MotionLayerFrames = std::function<const HostFrame*(int32_t time)>;

class RenderHost {
 public:
  // `entry` must outlive the host.
  RenderHost(PF_EntryFunction entry, const RenderHostSettings& settings);
  // Frees the handles the effect left (not what it keeps inside them).
  ~RenderHost();

  RenderHost(const RenderHost&) = delete;
  RenderHost& operator=(const RenderHost&) = delete;

  void SetMotionFrames(MotionLayerFrames frames) { motion_frames_ = std::move(frames); }
  // Called with every progress call of the effect.
  void SetProgressObserver(std::function<void(int32_t current, int32_t total)> observer) {
    progress_observer_ = std::move(observer);
  }

  // One command without layers; its PF_OutData is kept for last_out_data().
  PF_Err Send(PF_Cmd cmd);
  // PF_Cmd_RENDER at host time `time` with `input` as parameter 0.
  PF_Err Render(int32_t time, HostFrame& input, HostFrame& output);
  // GLOBAL_SETUP, PARAMS_SETUP, SEQUENCE_SETUP; stops at the first error.
  PF_Err Setup();
  // SEQUENCE_SETDOWN then GLOBAL_SETDOWN; the first error, both always sent.
  PF_Err Teardown();

  const PF_OutData& last_out_data() const { return last_out_data_; }
  // Check-outs not checked in.
  int64_t outstanding_checkouts() const { return static_cast<int64_t>(lent_.size()); }
  // Checks in what the effect left checked out, as a host does when a render
  // returns; returns how many there were.
  int64_t CheckInLeftovers();

  // The host whose command runs on this thread; null between commands.
  static RenderHost* Current();
  HandleRegistry& handles() { return handles_; }

 private:
  PF_Err SendWith(PF_Cmd cmd, int32_t time, PF_LayerDef* input, PF_LayerDef* output);
  PF_Err OnCheckout(int32_t index, int32_t what_time, PF_ParamDef* param);
  PF_Err OnCheckin(const PF_ParamDef* param);
  PF_Err OnProgress(int32_t current, int32_t total);
  static PF_InteractCallbacks InteractCallbacks();
  static PF_UtilCallbacks UtilCallbacks();

  PF_EntryFunction entry_;
  RenderHostSettings settings_;
  int32_t current_time_ = 0;
  PF_Handle sequence_data_ = nullptr;
  HandleRegistry handles_;
  PF_UtilCallbacks utils_;
  PF_OutData last_out_data_{};
  MotionLayerFrames motion_frames_;
  std::function<void(int32_t, int32_t)> progress_observer_;
  std::vector<const void*> lent_;  // data of every outstanding check-out (null: no frame)
};
