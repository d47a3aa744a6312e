// The settings of a run of tavrin-blur: one plain record, filled in by the command
// line's parser (cli/options.h) and read by every part of cli/ below the front end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "amount/amount_range.h"
#include "amount/blur_amount.h"
#include "cli/base/png_compression.h"
#include "effect/blur_look.h"
#include "effect/frame_plan.h"
#include "sdk/effect_api.h"

// A frame rate as the host's time fraction: time_scale / time_step frames a second.
struct FrameRate {
  uint32_t time_scale = 25;
  int32_t time_step = 1;

  double FramesPerSecond() const { return static_cast<double>(time_scale) / time_step; }
};

// What to do when an output exists already (-y, -n, or neither).
enum class OverwriteRule {
  kAsk,     // ask on a terminal; without one, overwrite and say so
  kAlways,  // -y
  kNever,   // -n: refuse (exit 1)
};

struct CliOptions {
  std::string input;   // empty with --demo
  std::string output;  // "-": standard output (cli/base/standard_stream.h)
  bool demo = false;
  OverwriteRule overwrite = OverwriteRule::kAsk;
  std::string stream_format;        // --format: the container of OUTPUT -; empty: nut

  double amount = kAmountDefault;
  PF_Fixed amount_fixed = AmountToFixed(kAmountDefault);  // amount x 65536, rounded
  bool high_quality = true;
  std::string motion_from;          // empty: the input itself
  int32_t host_version = 13;
  bool shared_buffer = false;
  // classic: the host module's look, rendered through the module; refined: the
  // motion at each frame from both its neighbours, rendered with the core.
  BlurLook look = BlurLook::kClassic;

  int64_t start = 0;
  std::optional<int64_t> count;
  std::optional<FrameRate> fps;     // unset: 25 for image sequences

  std::string flow_out;
  std::string flow_preview;
  // --motion-in: each frame's motion read from these files instead of measured
  // (the refined look), the EXR channels that hold it and a factor for it.
  std::string motion_in;
  std::string motion_channels = "R,G";
  double motion_scale = 1.0;
  // --linear: the refined look blends in linear light (the input's transfer
  // decoded before the blur, encoded after).
  bool linear = false;
  PngCompression png_compression = PngCompression::kDefault;  // a PNG output sequence
  std::string plugin;               // empty: the module installed or built beside us
  int threads = 1;                  // --threads, else TAVRIN_THREADS, else all hardware threads
  bool threads_given = false;       // --threads was given: the effect is told too

  bool about = false;
  bool describe = false;            // print what the run would render, as JSON, and exit
  bool hold_lock = false;           // hidden: hold the run's output locks until stdin closes
  // hidden: a lossless video output (.mkv) without the alpha plane its encoder
  // otherwise always keeps, where the frames have no alpha, and at 8 bits (a
  // farm's intermediate for a lossy output, whose one encode then sees the
  // single run's 8-bit frames)
  bool opaque_lossless = false;
  bool quiet = false;
  std::string progress;             // --progress: key=value blocks to this file, "-": stdout
  bool timings = false;             // hidden: report render and wall time at the end
};
