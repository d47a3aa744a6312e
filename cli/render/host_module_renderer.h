// The loaded host module's copy of the effect core (the looks the module renders:
// classic): one effect instance driven through the lean host the way a
// compositing host drives it: global, parameter and sequence set-up, one PF_Cmd_RENDER per
// frame, sequence and global set-down. Frame n is rendered at host time
// n x time_step; the motion layer serves frames by the same rule.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/base/cli_options.h"
#include "cli/render/frame_renderer.h"
#include "hostkit/host_frame.h"

class PluginModule;
class RenderHost;

struct HostModuleSettings {
  std::string plugin_path;
  PF_Fixed amount = 0x10000;
  bool high_quality = true;
  int16_t host_version = 13;
  bool shared_buffer = false;
  FrameRate rate;
};

class HostModuleRenderer final : public FrameRenderer {
 public:
  // Loads the module and sends the set-up commands. Throws CliError.
  explicit HostModuleRenderer(const HostModuleSettings& settings);
  // Sends the set-down commands if Finish() was not called.
  ~HostModuleRenderer() override;

  HostModuleRenderer(const HostModuleRenderer&) = delete;
  HostModuleRenderer& operator=(const HostModuleRenderer&) = delete;

  void SetMotionFrames(MotionFrameLookup lookup) override;
  // Motion-layer check-outs not checked in (0 between renders).
  int64_t outstanding_checkouts() const;
  // Called with the effect's progress (0 to 1000) while a frame renders.
  void SetProgressObserver(std::function<void(int32_t current, int32_t total)> observer) override;

  // Renders frame `index` of the input into `output` (the same size as `input`).
  // Throws CliError when the effect reports an error.
  // The effect's progress never reaching the end of a frame it could blur, with
  // the input given back, counts as coming back unblurred.
  FrameReport RenderFrame(int64_t index, HostFrame& input, HostFrame& output) override;

  // The module keeps its field to itself.
  bool LastMotion(FlowField&) const override { return false; }

  // Sends the set-down commands. Throws CliError when the effect reports an error.
  void Finish() override;

  // The host time of frame `index`; throws CliError when it does not fit the
  // host's 32-bit time.
  int32_t TimeOf(int64_t index) const;

 private:
  HostModuleSettings settings_;
  std::unique_ptr<PluginModule> module_;
  std::unique_ptr<RenderHost> host_;
  bool BlurExpected(int64_t index, const HostFrame& input) const;

  MotionFrameLookup motion_frames_;
  std::function<void(int32_t, int32_t)> progress_observer_;
  bool progress_reached_end_ = false;
  std::optional<int64_t> last_rendered_;
  bool set_up_ = false;
};

// Whether frame `index` and the frame after it have a host time at `rate` (the
// effect asks for the frame after the first).
bool FitsHostTime(const FrameRate& rate, int64_t index);

// The effect's about text, as PF_Cmd_ABOUT returns it, with the carriage return
// between version and description turned into a newline. Throws CliError.
std::string ReadAboutText(const std::string& plugin_path);

// The module the program uses by default: the one beside the program, else the
// installed one in ../lib/tavrin, else the one in the build tree.
std::string DefaultPluginPath();
