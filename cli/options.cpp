#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>

#include "cli/media/sequence_pattern.h"
#include "cli/render/thread_count.h"
#include "sdk/fixed_point.h"

extern "C" {
#include <libavutil/parseutils.h>
#include <libavutil/rational.h>
}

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

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string WithoutSurroundingBlanks(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool IsDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
}

// "12", "12.5", ".5", "12." with an optional sign: the one way numbers are
// written on this command line (no exponent, no hexadecimal, no "inf").
bool IsPlainDecimal(const std::string& text, bool whole_number) {
  const size_t digits_from = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  const std::string unsigned_part = text.substr(digits_from);
  const size_t point = unsigned_part.find('.');
  if (point == std::string::npos) return IsDigits(unsigned_part);
  if (whole_number) return false;
  const std::string whole = unsigned_part.substr(0, point);
  const std::string fraction = unsigned_part.substr(point + 1);
  return (whole.empty() || IsDigits(whole)) && (fraction.empty() || IsDigits(fraction)) &&
         !(whole.empty() && fraction.empty());
}

// The text of a plain decimal number in the form that every reader takes the
// same way: no blanks, no '+', no leading zeros (which CLI11 would read as octal).
std::string CanonicalDecimal(const std::string& text) {
  std::string sign;
  std::string digits = text;
  if (digits[0] == '+' || digits[0] == '-') {
    if (digits[0] == '-') sign = "-";
    digits.erase(0, 1);
  }
  const size_t first_kept = digits.find_first_not_of('0');
  if (first_kept == std::string::npos) return "0";
  digits.erase(0, first_kept);
  if (digits[0] == '.') digits.insert(0, "0");
  if (digits.back() == '.') digits.pop_back();
  return sign + digits;
}

std::optional<double> ReadDecimal(const std::string& canonical) {
  double value = 0.0;
  const char* end = canonical.data() + canonical.size();
  const std::from_chars_result read = std::from_chars(canonical.data(), end, value,
                                                      std::chars_format::fixed);
  if (read.ec != std::errc() || read.ptr != end) return std::nullopt;
  return value;
}

// Every number option goes through this first: blanks around the number are
// dropped, anything but a plain decimal number is refused.
CLI::Validator PlainNumber(bool whole_number) {
  return CLI::Validator(
      [whole_number](std::string& text) -> std::string {
        const std::string trimmed = WithoutSurroundingBlanks(text);
        if (!IsPlainDecimal(trimmed, whole_number)) {
          return "'" + text + "' is not " +
                 (whole_number ? "a whole decimal number" : "a decimal number");
        }
        text = CanonicalDecimal(trimmed);
        return std::string();
      },
      whole_number ? "INTEGER" : "NUMBER");
}

// Frame-rate names FFmpeg knows ("ntsc", "pal", "film"...), or the rate as a
// plain decimal number or a fraction of two whole numbers.
bool LooksLikeFrameRate(const std::string& text) {
  const size_t slash = text.find('/');
  if (slash != std::string::npos) {
    return IsDigits(text.substr(0, slash)) && IsDigits(text.substr(slash + 1));
  }
  if (IsPlainDecimal(text, false)) return text[0] != '-' && text[0] != '+';
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || c == '-';
  });
}

// One usage-error line, the way every message of the program starts.
void PrintUsageError(std::ostream& errors, const std::string& message) {
  errors << "tavrin-blur: " << message << " (see --help)\n";
}

struct RawOptions {
  std::string quality = "high";
  std::string fps;
  std::string png_compression = "default";
  std::string first;   // INPUT, or OUTPUT with --demo
  std::string second;
};

// "Amount of Blur" is a number from 0 to 10 (its text already made plain).
CLI::Validator AmountValidator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const std::optional<double> value = ReadDecimal(text);
        if (!value) return "'" + text + "' is not a number";
        if (*value < 0.0 || *value > 10.0) return text + " is outside 0 to 10";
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
      ->check(AmountValidator())
      ->transform(PlainNumber(false));
  app.add_option("-q,--quality", raw.quality, "high or low (default high)")
      ->check(CLI::IsMember({"high", "low"}));
  app.add_option("-m,--motion-from", options.motion_from,
                 "\"Get Motion From Layer\": take the motion from another clip, frame for frame");
  app.add_option("--host-version", options.host_version,
                 "Host interface major version (default 13; below " +
                     std::to_string(kFirstCurrentHostVersion) + ": an older host)")
      ->check(CLI::Range(0, 32767))
      ->transform(PlainNumber(true));
  app.add_flag("--shared-buffer", options.shared_buffer,
               "An older host that hands out one buffer for both check-outs");
  app.add_option("--start", options.start, "First frame to render (0-based index)")
      ->check(CLI::Range(static_cast<int64_t>(0), std::numeric_limits<int64_t>::max() / 2))
      ->transform(PlainNumber(true));
  app.add_option("--count", options.count, "Number of frames to render")
      ->check(CLI::Range(static_cast<int64_t>(1), std::numeric_limits<int64_t>::max() / 2))
      ->transform(PlainNumber(true));
  app.add_option("--fps", raw.fps,
                 "Frame rate of an image-sequence input: 25 (default), 29.97, 30000/1001");
  app.add_option("--flow-out", options.flow_out,
                 "Write every frame's flow field as Middlebury .flo files (a %04d pattern)");
  app.add_option("--flow-preview", options.flow_preview,
                 "Write every frame's flow field as colour-coded PNGs (a %04d pattern)");
  app.add_option("--png-compression", raw.png_compression,
                 "A PNG sequence output: fast (uncompressed, two to four times larger), default, or small (smaller, slower)")
      ->check(CLI::IsMember({"fast", "default", "small"}));
  app.add_option("--plugin", options.plugin, "Load this effect module instead of the built one");
  app.add_option("--threads", options.threads,
                 "Threads for the effect, for reading and for writing (default: all)")
      ->check(CLI::Range(1, 1024));
  app.add_flag("--about", options.about, "Print the effect's about text");
  app.add_flag("--quiet", options.quiet, "No progress bar and no notes");
  // For measuring: how much of the run the effect's render took. Not in --help.
  app.add_flag("--timings", options.timings, "Report render and wall time")->group("");
  app.set_version_flag("--version", std::string("tavrin-blur ") + TAVRIN_VERSION);
}

// Checks that CLI11 cannot express. Returns an error message, empty when fine.
std::string Validate(CliOptions& options, const RawOptions& raw, bool host_version_given) {
  options.amount_fixed = DoubleToFixed(options.amount);
  options.high_quality = raw.quality == "high";
  options.png_compression = raw.png_compression == "fast"    ? PngCompression::kFast
                            : raw.png_compression == "small" ? PngCompression::kSmall
                                                             : PngCompression::kDefault;
  if (!raw.fps.empty()) {
    options.fps = ParseFrameRate(raw.fps);
    if (!options.fps) {
      return "--fps: '" + raw.fps +
             "' is not a frame rate of 1/1001000 to 1000 frames a second (e.g. 25, 29.97 or "
             "30000/1001)";
    }
  }
  if (options.shared_buffer) {
    if (!host_version_given) {
      options.host_version = kFirstCurrentHostVersion - 1;
    } else if (!IsOlderHost(options.host_version)) {
      return "--shared-buffer is an older host's mode and needs --host-version below " +
             std::to_string(kFirstCurrentHostVersion);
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
  std::string rate_text = WithoutSurroundingBlanks(text);
  if (!LooksLikeFrameRate(rate_text)) return std::nullopt;
  // FFmpeg reads "a:b" as the exact fraction (reduced to its largest terms), "a/b"
  // as an expression; the fraction is the one meant.
  const size_t slash = rate_text.find('/');
  if (slash != std::string::npos) rate_text[slash] = ':';
  AVRational rate{0, 1};
  if (av_parse_video_rate(&rate, rate_text.c_str()) < 0 || rate.num <= 0 || rate.den <= 0) {
    return std::nullopt;
  }
  const double frames_per_second = av_q2d(rate);
  if (frames_per_second > kMaxFramesPerSecond) return std::nullopt;
  if (slash == std::string::npos && rate_text.find('.') != std::string::npos) {
    if (std::optional<FrameRate> ntsc = NtscRateNear(frames_per_second)) return ntsc;
  }
  return FrameRate{static_cast<uint32_t>(rate.num), rate.den};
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
  options.threads_given = app.count("--threads") > 0;
  if (!options.threads_given) options.threads = DefaultThreadCount();
  const std::string problem = Validate(options, raw, app.count("--host-version") > 0);
  if (!problem.empty()) {
    PrintUsageError(errors, problem);
    return ParseOutcome{false, 2};
  }
  return ParseOutcome{true, 0};
}
