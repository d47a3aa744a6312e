#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <limits>
#include <numeric>
#include <ostream>

#include "cli/sequence_pattern.h"

#ifndef TAVRIN_VERSION
#define TAVRIN_VERSION "unknown"
#endif

namespace {

constexpr double kMaxFramesPerSecond = 1000.0;

// A rate written with a decimal point that means one of the NTSC rates
// (k x 1000 / 1001), e.g. 29.97 or 23.976.
std::optional<FrameRate> NtscRateNear(double value) {
  for (uint32_t k : {24u, 30u, 48u, 60u, 120u}) {
    if (std::fabs(value - k * 1000.0 / 1001.0) < 0.005) return FrameRate{k * 1000u, 1001};
  }
  return std::nullopt;
}

std::optional<FrameRate> ReducedRate(uint64_t numerator, uint64_t denominator) {
  if (numerator == 0 || denominator == 0) return std::nullopt;
  const uint64_t divisor = std::gcd(numerator, denominator);
  numerator /= divisor;
  denominator /= divisor;
  if (numerator > std::numeric_limits<uint32_t>::max() ||
      denominator > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    return std::nullopt;
  }
  const FrameRate rate{static_cast<uint32_t>(numerator), static_cast<int32_t>(denominator)};
  if (rate.FramesPerSecond() > kMaxFramesPerSecond) return std::nullopt;
  return rate;
}

// Digits only, at most 9 of them (so the value fits comfortably).
bool ParseSmallUnsigned(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

std::optional<FrameRate> ParseDecimalRate(const std::string& text) {
  const size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
  uint64_t whole_value = 0;
  uint64_t fraction_value = 0;
  if (!whole.empty() && !ParseSmallUnsigned(whole, whole_value)) return std::nullopt;
  if (!fraction.empty() && (fraction.size() > 6 || !ParseSmallUnsigned(fraction, fraction_value))) {
    return std::nullopt;
  }
  if (whole.empty() && fraction.empty()) return std::nullopt;
  uint64_t denominator = 1;
  for (size_t i = 0; i < fraction.size(); ++i) denominator *= 10;
  if (!fraction.empty()) {
    const double value = whole_value + static_cast<double>(fraction_value) / denominator;
    if (std::optional<FrameRate> ntsc = NtscRateNear(value)) return ntsc;
  }
  return ReducedRate(whole_value * denominator + fraction_value, denominator);
}

// One usage-error line, the way every message of the program starts.
void PrintUsageError(std::ostream& errors, const std::string& message) {
  errors << "tavrin-blur: " << message << " (see --help)\n";
}

struct RawOptions {
  std::string quality = "high";
  std::string fps;
  std::string first;   // INPUT, or OUTPUT with --demo
  std::string second;
};

// "Amount of Blur" is a number from 0 to 10; NaN is none.
CLI::Validator AmountValidator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        double value = 0.0;
        if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value)) {
          return "'" + text + "' is not a number";
        }
        if (value < 0.0 || value > 10.0) return text + " is outside 0 to 10";
        return std::string();
      },
      "0 to 10");
}

void AddOptions(CLI::App& app, CliOptions& options, RawOptions& raw) {
  app.add_option("INPUT", raw.first, "A video file, or an image sequence such as shot/%04d.png");
  app.add_option("OUTPUT", raw.second,
                 ".mp4, .mov, .mkv or an image sequence such as out/%04d.png");
  app.add_flag("--demo", options.demo,
               "Render the built-in sample shot to OUTPUT (no INPUT needed)");
  app.add_option("-a,--amount", options.amount, "\"Amount of Blur\", 0 to 10 (default 1)")
      ->check(AmountValidator());
  app.add_option("-q,--quality", raw.quality, "high or low (default high)")
      ->check(CLI::IsMember({"high", "low"}));
  app.add_option("-m,--motion-from", options.motion_from,
                 "\"Get Motion From Layer\": take the motion from another clip, frame for frame");
  app.add_option("--host-version", options.host_version,
                 "Host interface major version (default 13; below 12: an older host)")
      ->check(CLI::Range(0, 32767));
  app.add_flag("--shared-buffer", options.shared_buffer,
               "An older host that hands out one buffer for both check-outs");
  app.add_option("--start", options.start, "First frame to render (0-based index)")
      ->check(CLI::Range(static_cast<int64_t>(0), std::numeric_limits<int64_t>::max() / 2));
  app.add_option("--count", options.count, "Number of frames to render")
      ->check(CLI::Range(static_cast<int64_t>(1), std::numeric_limits<int64_t>::max() / 2));
  app.add_option("--fps", raw.fps,
                 "Frame rate of an image-sequence input: 25 (default), 29.97, 30000/1001");
  app.add_option("--flow-out", options.flow_out,
                 "Write every frame's flow field as Middlebury .flo files (a %04d pattern)");
  app.add_option("--flow-preview", options.flow_preview,
                 "Write every frame's flow field as colour-coded PNGs (a %04d pattern)");
  app.add_option("--plugin", options.plugin, "Load this effect module instead of the built one");
  app.add_flag("--about", options.about, "Print the effect's about text");
  app.add_flag("--quiet", options.quiet, "No progress bar and no notes");
  // For measuring: how much of the run the effect's render took. Not in --help.
  app.add_flag("--timings", options.timings, "Report render and wall time")->group("");
  app.set_version_flag("--version", std::string("tavrin-blur ") + TAVRIN_VERSION);
}

// Checks that CLI11 cannot express. Returns an error message, empty when fine.
std::string Validate(CliOptions& options, const RawOptions& raw, bool host_version_given) {
  options.amount_fixed = AmountToFixed(options.amount);
  options.high_quality = raw.quality == "high";
  if (!raw.fps.empty()) {
    options.fps = ParseFrameRate(raw.fps);
    if (!options.fps) {
      return "--fps: '" + raw.fps + "' is not a frame rate (e.g. 25, 29.97 or 30000/1001)";
    }
  }
  if (options.shared_buffer) {
    if (!host_version_given) {
      options.host_version = 11;
    } else if (options.host_version >= 12) {
      return "--shared-buffer is an older host's mode and needs --host-version below 12";
    }
  }
  struct PatternOption {
    const char* name;
    const std::string& value;
    const char* example;
  };
  for (const PatternOption& option :
       {PatternOption{"--flow-out", options.flow_out, "flow/%04d.flo"},
        PatternOption{"--flow-preview", options.flow_preview, "flow/%04d.png"}}) {
    if (!option.value.empty() && !ParseSequencePattern(option.value)) {
      return std::string(option.name) + " needs a frame-number pattern such as " + option.example;
    }
  }
  if (options.about) return std::string();
  if (options.demo) {
    if (raw.first.empty()) return "--demo needs OUTPUT";
    if (!raw.second.empty()) return "--demo takes only OUTPUT, not INPUT";
    options.output = raw.first;
    return std::string();
  }
  if (raw.first.empty()) return "INPUT and OUTPUT are required";
  if (raw.second.empty()) return "OUTPUT is required";
  options.input = raw.first;
  options.output = raw.second;
  return std::string();
}

}  // namespace

std::optional<FrameRate> ParseFrameRate(const std::string& text) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return ParseDecimalRate(text);
  uint64_t numerator = 0;
  uint64_t denominator = 0;
  if (!ParseSmallUnsigned(text.substr(0, slash), numerator) ||
      !ParseSmallUnsigned(text.substr(slash + 1), denominator)) {
    return std::nullopt;
  }
  return ReducedRate(numerator, denominator);
}

ParseOutcome ParseCommandLine(int argc, const char* const* argv, CliOptions& options,
                              std::ostream& out, std::ostream& errors) {
  CLI::App app{"Renders a video or an image sequence through the Tavrin Motion Blur effect.\n"
               "tavrin-blur --demo OUTPUT renders a built-in sample shot.",
               "tavrin-blur"};
  RawOptions raw;
  AddOptions(app, options, raw);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return ParseOutcome{false, 0};
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return ParseOutcome{false, 0};
  } catch (const CLI::CallForVersion&) {
    out << "tavrin-blur " << TAVRIN_VERSION << "\n";
    return ParseOutcome{false, 0};
  } catch (const CLI::ParseError& error) {
    PrintUsageError(errors, error.what());
    return ParseOutcome{false, 2};
  }
  const std::string problem = Validate(options, raw, app.count("--host-version") > 0);
  if (!problem.empty()) {
    PrintUsageError(errors, problem);
    return ParseOutcome{false, 2};
  }
  return ParseOutcome{true, 0};
}
