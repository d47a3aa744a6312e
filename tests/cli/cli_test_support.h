// Shared helpers of the command-line renderer's tests: scratch folders, small
// synthetic clips, running the program, and rendering the same frames directly
// through the simulated host for comparison.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "hostkit/host_frame.h"
#include "sdk/effect_api.h"
#include "tests/support/program_run.h"

// A fresh folder under /tmp, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Names of the entries in the folder, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
};

// A textured frame whose pattern is shifted by (shift_x, shift_y) pixels; with
// `with_alpha` the alpha falls off from left to right (never all 255).
HostFrame PatternFrame(int32_t width, int32_t height, float shift_x, float shift_y,
                       bool with_alpha);

// `count` frames of PatternFrame moving by (step_x, step_y) per frame.
std::vector<HostFrame> MovingClip(int32_t width, int32_t height, int count, float step_x,
                                  float step_y, bool with_alpha);

// Writes frames as a PNG sequence `pattern` numbered from `first_number`.
void WritePngSequence(const std::vector<HostFrame>& frames, const std::string& pattern,
                      int64_t first_number);

// Every frame of a video file or sequence, as the program reads it.
std::vector<HostFrame> ReadAllFrames(const std::string& path);

using ToolRun = ProgramRun;

// Runs tavrin-blur with `arguments` and waits for it (killed after a minute).
ToolRun RunTool(const std::vector<std::string>& arguments);

// What a direct render through the simulated host is told.
struct DirectSettings {
  double amount = 1.0;
  bool high_quality = true;
  int16_t host_version = 13;
  bool shared_buffer = false;
  FrameRate rate;
};

// Renders every input frame in order through the built module, the motion layer
// serving `motion` frame for frame (frames past its end: none).
std::vector<HostFrame> RenderDirectly(const std::vector<HostFrame>& inputs,
                                      const std::vector<HostFrame>& motion,
                                      const DirectSettings& settings);

// "" when both frames hold the same pixels, else where they first differ.
std::string FirstDifference(const HostFrame& expected, const HostFrame& actual);

// Frame-by-frame comparison with a message naming the first differing pixel.
std::string CompareClips(const std::vector<HostFrame>& expected,
                         const std::vector<HostFrame>& actual);

bool FileExists(const std::string& path);
