// The command line of tavrin-blur, parsed into one plain record.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "amount/amount_range.h"
#include "amount/blur_amount.h"
#include "cli/media/png_encoder.h"
#include "effect/blur_look.h"
#include "effect/frame_plan.h"
#include "sdk/effect_api.h"

// A frame rate as the host's time fraction: time_scale / time_step frames a second.
struct FrameRate {
  uint32_t time_scale = 25;
  int32_t time_step = 1;

  double FramesPerSecond() const { return static_cast<double>(time_scale) / time_step; }
};

struct CliOptions {
  std::string input;   // empty with --demo
  std::string output;
  bool demo = false;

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
  PngCompression png_compression = PngCompression::kDefault;  // a PNG output sequence
  std::string plugin;               // empty: the module installed or built beside us
  int threads = 1;                  // --threads, else TAVRIN_THREADS, else all hardware threads
  bool threads_given = false;       // --threads was given: the effect is told too

  bool about = false;
  bool describe = false;            // print what the run would render, as JSON, and exit
  bool hold_lock = false;           // hidden: hold the run's output locks until stdin closes
  // hidden: a lossless video output (.mkv) without the alpha plane its encoder
  // otherwise always keeps, where the frames have no alpha (a farm's intermediate)
  bool opaque_lossless = false;
  bool quiet = false;
  bool timings = false;             // hidden: report render and wall time at the end
};

// What parsing decided: go on with the options, or exit now with a status (after
// --help, --version or a usage error, whose message has already been printed).
struct ParseOutcome {
  bool run = false;
  int exit_status = 0;
};

// Parses argv. Usage errors print one "tavrin-blur: ..." line to `errors` and give
// exit status 2; --help and --version print to `out` and give 0.
ParseOutcome ParseCommandLine(int argc, const char* const* argv, CliOptions& options,
                              std::ostream& out, std::ostream& errors);

// "25", "12.5", "29.97" (taken as 30000/1001, as are the other NTSC rates) or
// "30000/1001". Empty for anything that is not a positive rate whose fraction fits
// the host's time fields.
std::optional<FrameRate> ParseFrameRate(const std::string& text);
