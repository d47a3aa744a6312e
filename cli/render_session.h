// One effect instance driven through the simulated host the way a compositing
// host drives it: global, parameter and sequence set-up, one PF_Cmd_RENDER per
// frame, sequence and global set-down. Frame n is rendered at host time
// n x time_step; the motion layer serves frames by the same rule.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cli/options.h"
#include "harness/host_frame.h"

class PluginModule;
class SimulatedHost;

struct SessionSettings {
  std::string plugin_path;
  PF_Fixed amount = 0x10000;
  bool high_quality = true;
  int16_t host_version = 13;
  bool shared_buffer = false;
  FrameRate rate;
};

// The motion layer's frame with a given index, or null when the layer has none
// (past the end of its clip).
using MotionFrameLookup = std::function<const HostFrame*(int64_t index)>;

class RenderSession {
 public:
  // Loads the module and sends the set-up commands. Throws CliError.
  explicit RenderSession(const SessionSettings& settings);
  // Sends the set-down commands if Finish() was not called.
  ~RenderSession();

  RenderSession(const RenderSession&) = delete;
  RenderSession& operator=(const RenderSession&) = delete;

  void SetMotionFrames(MotionFrameLookup lookup);
  // Called with the effect's progress (0 to 1000) while a frame renders.
  void SetProgressObserver(std::function<void(int32_t current, int32_t total)> observer);

  // Renders frame `index` of the input into `output` (the same size as `input`).
  // Throws CliError when the effect reports an error.
  void RenderFrame(int64_t index, HostFrame& input, HostFrame& output);

  // Sends the set-down commands. Throws CliError when the effect reports an error.
  void Finish();

  // The host time of frame `index`; throws CliError when it does not fit the
  // host's 32-bit time.
  int32_t TimeOf(int64_t index) const;

 private:
  SessionSettings settings_;
  std::unique_ptr<PluginModule> module_;
  std::unique_ptr<SimulatedHost> host_;
  MotionFrameLookup motion_frames_;
  bool set_up_ = false;
};

// The effect's about text, as PF_Cmd_ABOUT returns it, with the carriage return
// between version and description turned into a newline. Throws CliError.
std::string ReadAboutText(const std::string& plugin_path);

// The module the program uses by default: the one beside the program, else the
// installed one in ../lib/tavrin, else the one in the build tree.
std::string DefaultPluginPath();
