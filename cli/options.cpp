#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>

#include "cli/base/standard_stream.h"
#include "cli/help_format.h"
#include "cli/media/motion_files.h"
#include "cli/option_suggestion.h"
#include "cli/output/sequence_pattern.h"
#include "hostkit/shown_name.h"
#include "image/worker_threads.h"
#include "sdk/fixed_point.h"

extern "C" {
#include <libavutil/parseutils.h>
#include <libavutil/rational.h>
}

#ifndef TAVRIN_VERSION
// Stands in when the build does not define a version, so --version still prints something.
#define TAVRIN_VERSION "unknown"
#endif

namespace {

// The limit itself is allowed: ParseFrameRate takes 1000 and refuses 1000.5.
constexpr double kMaxFramesPerSecond = 1000.0;
// Frame indices and counts stay far from overflowing when added.
constexpr int64_t kMostFrames = std::numeric_limits<int64_t>::max() / 2;

// A rate written with a decimal point that means one of the NTSC rates
// (k x 1000 / 1001), e.g. 29.97 or 23.976.
std::optional<FrameRate> NtscRateNear(double value) {
  // 29.97 lies 0.00003 from 30 x 1000 / 1001 and becomes 30000/1001. The tolerance also takes in
  // 23.98, about 0.004 from 23.976, but not 24.0, which is 0.024 away and stays as written.
  for (uint32_t k : {24u, 30u, 48u, 60u, 120u}) {
    if (std::fabs(value - k * 1000.0 / 1001.0) < 0.005) return FrameRate{k * 1000u, 1001};
  }
  return std::nullopt;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string WithoutSurroundingBlanks(const std::string& text) {
  // begin never passes end, so a text of nothing but blanks gives an empty string, which the
  // number and rate checks refuse.
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool IsDigits(const std::string& text) {
  // The test for empty is needed because all_of is true for an empty range.
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
}

// "12", "12.5", ".5", "12." with an optional sign: the one way numbers are
// written on this command line (no exponent, no hexadecimal, no "inf").
bool IsPlainDecimal(const std::string& text, bool whole_number) {
  // Skips at most one sign, so "+-5" fails on its second character and a sign alone fails as
  // empty.
  const size_t digits_from = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  const std::string unsigned_part = text.substr(digits_from);
  const size_t point = unsigned_part.find('.');
  if (point == std::string::npos) return IsDigits(unsigned_part);
  // For a whole number the point itself is refused, even in "12.0".
  if (whole_number) return false;
  const std::string whole = unsigned_part.substr(0, point);
  const std::string fraction = unsigned_part.substr(point + 1);
  // One side of the point may be missing but not both, so "." fails. A second point lands in the
  // fraction and fails there, as in "1.2.3".
  return (whole.empty() || IsDigits(whole)) && (fraction.empty() || IsDigits(fraction)) &&
         !(whole.empty() && fraction.empty());
}

// The text of a plain decimal number in the form that every reader takes the
// same way: no blanks, no '+', no leading zeros (which CLI11 would read as octal).
std::string CanonicalDecimal(const std::string& text) {
  // Expects a text that IsPlainDecimal accepted, so there is a first character to look at.
  // "+007.50" becomes "7.50", "-.5" becomes "-0.5" and "12." becomes "12".
  std::string sign;
  std::string digits = text;
  if (digits[0] == '+' || digits[0] == '-') {
    if (digits[0] == '-') sign = "-";
    digits.erase(0, 1);
  }
  const size_t first_kept = digits.find_first_not_of('0');
  // Nothing but zeros: the sign goes too, so "-000" gives "0".
  if (first_kept == std::string::npos) return "0";
  digits.erase(0, first_kept);
  // Stripping zeros can leave the point in front: "0.25" is ".25" at this step and gets one zero
  // back.
  if (digits[0] == '.') digits.insert(0, "0");
  if (digits.back() == '.') digits.pop_back();
  return sign + digits;
}

std::optional<double> ReadDecimal(const std::string& canonical) {
  double value = 0.0;
  const char* end = canonical.data() + canonical.size();
  // from_chars does not depend on the locale, so the point is the decimal mark everywhere. It
  // takes no leading '+', one reason the text must be canonical.
  const std::from_chars_result read = std::from_chars(canonical.data(), end, value,
                                                      std::chars_format::fixed);
  // The whole text must be used up; a number followed by other characters is refused, as is one
  // that does not fit a double.
  if (read.ec != std::errc() || read.ptr != end) return std::nullopt;
  return value;
}

// Every number option goes through this first: blanks around the number are
// dropped, anything but a plain decimal number is refused.
CLI::Validator PlainNumber(bool whole_number) {
  return CLI::Validator(
      [whole_number](std::string& text) -> std::string {
        // A CLI11 validator accepts by returning an empty string and refuses by returning the
        // message. It gets the text by reference, so the rewritten form is what later checks and
        // the final conversion see.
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
  // Stands in front of FFmpeg's parser, which would also evaluate expressions. A second slash is
  // refused because it is not a digit.
  const size_t slash = text.find('/');
  if (slash != std::string::npos) {
    return IsDigits(text.substr(0, slash)) && IsDigits(text.substr(slash + 1));
  }
  // IsPlainDecimal allows a sign, but a rate may not have one.
  if (IsPlainDecimal(text, false)) return text[0] != '-' && text[0] != '+';
  // This tests only the shape of a name; whether FFmpeg knows it shows later, in
  // av_parse_video_rate.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || c == '-';
  });
}

// One usage-error line, the way every message of the program starts.
void PrintUsageError(std::ostream& errors, const std::string& message) {
  errors << "tavrin-blur: " << WithControlsEscaped(message) << " (see --help)\n";
}

struct RawOptions {
  std::string quality = "high";
  std::string look = "classic";
  std::string fps;
  std::string png_compression = "default";
  bool overwrite = false;     // -y
  bool no_overwrite = false;  // -n
  std::string first;   // INPUT, or OUTPUT with --demo
  std::string second;
};

// "Amount of Blur" is a number in the effect's range (its text already made plain).
CLI::Validator AmountValidator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const std::optional<double> value = ReadDecimal(text);
        if (!value) return "'" + text + "' is not a number";
        if (!IsAmountInRange(*value)) return text + " is outside " + AmountRangeText();
        return std::string();
      },
      AmountRangeText());
}

// A whole number from `least` to `most` (its text already made plain), with the
// bounds in the message in plain words.
CLI::Validator WholeNumberIn(int64_t least, int64_t most) {
  return CLI::Validator(
      [least, most](std::string& text) -> std::string {
        int64_t value = 0;
        const char* end = text.data() + text.size();
        const std::from_chars_result read = std::from_chars(text.data(), end, value);
        // from_chars reports overflow in both directions with the same code, so the sign decides:
        // twenty nines are too large, while the same digits after '-' fall through to "is less
        // than".
        const bool too_large = read.ec == std::errc::result_out_of_range && text[0] != '-';
        if (too_large || (read.ec == std::errc() && read.ptr == end && value > most)) {
          constexpr int64_t kSayable = 1000000000;
          // 2000 threads gives "2000 is more than 1024". A bound such as kMostFrames has nineteen
          // digits and would help nobody, so the message just says "is too large".
          return text + (most < kSayable ? " is more than " + std::to_string(most) : " is too large");
        }
        if (read.ec != std::errc() || read.ptr != end || value < least) {
          return text + " is less than " + std::to_string(least);
        }
        return std::string();
      },
      "");
}

// Hands the option back so that checks can be chained to it. A value_name replaces the text CLI11
// would build for the value in --help; null leaves that text alone.
CLI::Option* Grouped(CLI::Option* option, const char* group, const char* value_name = nullptr) {
  option->group(group);
  if (value_name != nullptr) option->option_text(value_name);
  return option;
}

// A validator without its description, which --help would add to the value name.
CLI::Validator Unnamed(CLI::Validator validator) {
  validator.description("");
  return validator;
}

void AddOptions(CLI::App& app, CliOptions& options, RawOptions& raw) {
  app.formatter(MakeHelpFormatter());
  app.footer(kHelpExamples);
  app.set_help_flag();  // added again last, to close the list
  app.add_option("INPUT", raw.first, "the video or image sequence to blur")->group("");
  app.add_option("OUTPUT", raw.second, "where the result goes")->group("");

  Grouped(app.add_option("-a,--amount", options.amount,
                         "\"Amount of Blur\", " + AmountRangeText() + " (default " +
                             AmountText(kAmountDefault) + ")"),
          kEffectGroup, "NUMBER")
      ->check(Unnamed(AmountValidator()))
      ->transform(Unnamed(PlainNumber(false)));
  Grouped(app.add_option("-q,--quality", raw.quality,
                         "high (default) or low: rougher flow, faster"),
          kEffectGroup, "high|low")
      ->check(Unnamed(CLI::IsMember({"high", "low"})));
  Grouped(app.add_option("--look", raw.look,
                         JoinedLookNames("", ", ", " or ", " (default)") +
                             ": see docs/look.md"),
          kEffectGroup, JoinedLookNames("", "|", "|").c_str())
      ->check(Unnamed(CLI::IsMember(LookNames())));
  Grouped(app.add_flag("--linear", options.linear,
                       "Blend in linear light (--look refined)"),
          kEffectGroup);
  Grouped(app.add_option("-m,--motion-from", options.motion_from,
                         "\"Get Motion From Layer\": another clip's motion"),
          kEffectGroup, "CLIP");

  Grouped(app.add_option("--start", options.start, "First frame to render, from 0 (default 0)"),
          kFramesGroup, "N")
      ->check(WholeNumberIn(0, kMostFrames))
      ->transform(Unnamed(PlainNumber(true)));
  Grouped(app.add_option("--count", options.count, "Frames to render (default: to the end)"),
          kFramesGroup, "N")
      ->check(WholeNumberIn(1, kMostFrames))
      ->transform(Unnamed(PlainNumber(true)));
  Grouped(app.add_option("--fps", raw.fps,
                         "Rate of a sequence INPUT: 25 (default), 29.97..."),
          kFramesGroup, "RATE");

  Grouped(app.add_option("--flow-out", options.flow_out,
                         "Also write each frame's flow as .flo files"),
          kFlowGroup, "PATTERN");
  Grouped(app.add_option("--flow-preview", options.flow_preview,
                         "Also write each frame's flow as colour PNGs"),
          kFlowGroup, "PATTERN");
  Grouped(app.add_option("--motion-in", options.motion_in,
                         "Read each frame's motion from .flo or EXR files\n"
                         "instead of measuring it (--look refined)"),
          kFlowGroup, "PATTERN");
  Grouped(app.add_option("--motion-channels", options.motion_channels,
                         "EXR channels of --motion-in: R,G (default) or\n"
                         "LAYER.R,LAYER.G"),
          kFlowGroup, "X,Y");
  Grouped(app.add_option("--motion-scale", options.motion_scale,
                         "Factor for the motion of --motion-in (default 1;\n"
                         "-1 for vectors that point to the next frame)"),
          kFlowGroup, "NUMBER")
      ->check(Unnamed(CLI::Range(-1000.0, 1000.0)))
      ->transform(Unnamed(PlainNumber(false)));

  Grouped(app.add_option("--png-compression", raw.png_compression,
                         "PNG output: fast (stored, 2-4x larger), default, small"),
          kOutputGroup, "fast|default|small")
      ->check(Unnamed(CLI::IsMember({"fast", "default", "small"})));
  Grouped(app.add_option("--format", options.stream_format,
                         "Container of OUTPUT - (standard output): nut\n"
                         "(default), mkv, or y4m (8-bit YUV 4:4:4, no alpha)"),
          kOutputGroup, "nut|mkv|y4m")
      ->check(Unnamed(CLI::IsMember({"nut", "mkv", "y4m"})));
  CLI::Option* overwrite =
      Grouped(app.add_flag("-y,--overwrite", raw.overwrite, "Overwrite outputs that exist"),
              kOutputGroup);
  Grouped(app.add_flag("-n,--no-overwrite", raw.no_overwrite,
                       "Never overwrite: exit 1 when an output exists"),
          kOutputGroup)
      ->excludes(overwrite);

  Grouped(app.add_option("--host-version", options.host_version,
                         "Host interface version (default 13; below " +
                             std::to_string(kFirstCurrentHostVersion) + ": older)"),
          kHostGroup, "N")
      ->check(WholeNumberIn(0, 32767))
      ->transform(Unnamed(PlainNumber(true)));
  Grouped(app.add_flag("--shared-buffer", options.shared_buffer,
                       "An older host's one buffer for both check-outs"),
          kHostGroup);
  Grouped(app.add_option("--plugin", options.plugin,
                         "Load this effect module, not the installed one"),
          kHostGroup, "FILE");
  Grouped(app.add_flag("--about", options.about, "Print the effect's about text"), kHostGroup);

  Grouped(app.add_flag("--demo", options.demo,
                       "Render the built-in sample shot to OUTPUT"),
          kProgramGroup);
  Grouped(app.add_option("--threads", options.threads,
                         "Threads to use, 1 to " + std::to_string(kMaxWorkerThreads) +
                             " (default: TAVRIN_THREADS\n"
                             "or all; the effect leaves 2 to reading and writing)"),
          kProgramGroup, "N")
      ->check(WholeNumberIn(1, kMaxWorkerThreads))
      ->transform(Unnamed(PlainNumber(true)));
  Grouped(app.add_flag("--describe", options.describe,
                       "Print what the run would render as JSON and exit"),
          kProgramGroup);
  // For a render farm: take the locks the run would take and hold them while
  // standard input stays open. Not in --help.
  app.add_flag("--hold-lock", options.hold_lock, "Hold the output's locks")->group("");
  Grouped(app.add_flag("--quiet", options.quiet, "No progress bar or lines and no notes"),
          kProgramGroup);
  Grouped(app.add_option("--progress", options.progress,
                         "Write key=value progress blocks to FILE (- for\n"
                         "standard output), as FFmpeg's -progress"),
          kProgramGroup, "FILE|-");
  // For a render farm: a lossless intermediate without an alpha plane where the
  // frames have none. Not in --help.
  app.add_flag("--opaque-lossless", options.opaque_lossless, "Lossless video without alpha plane")
      ->group("");
  // For measuring: how much of the run the effect's render took. Not in --help.
  app.add_flag("--timings", options.timings, "Report render and wall time")->group("");
  Grouped(app.set_version_flag("--version", std::string("tavrin-blur ") + TAVRIN_VERSION,
                               "Print the version and exit"),
          kProgramGroup);
  Grouped(app.set_help_flag("-h,--help", "Print this help and exit"), kProgramGroup);
}

// The rules of "-" (standard input and output): each is used once, a pipe is
// read from its start and written from its first byte, and a farm's held locks
// are for files.
std::string ValidateStreams(const CliOptions& options) {
  const bool input_stream = IsStandardStream(options.input);
  const bool output_stream = IsStandardStream(options.output);
  if (input_stream && IsStandardStream(options.motion_from)) {
    return "INPUT and -m cannot both be - (standard input is read once)";
  }
  if (!options.stream_format.empty() && !output_stream) {
    return "--format is the container of OUTPUT - (standard output); a file's name chooses "
           "its kind";
  }
  if (output_stream && IsStandardStream(options.progress)) {
    return "--progress - and OUTPUT - would both write to standard output: give --progress a "
           "file";
  }
  const bool stream_read = input_stream || IsStandardStream(options.motion_from);
  if (stream_read && options.start > 0) {
    return "--start needs a file to read: standard input (-) is read once from its start "
           "(cut the stream before it, e.g. ffmpeg -ss)";
  }
  if (options.hold_lock && (stream_read || output_stream)) {
    return "--hold-lock holds the locks of files: a range of a farm renders no pipe (-)";
  }
  for (const std::string* pattern : {&options.flow_out, &options.flow_preview}) {
    if (IsStandardStream(*pattern)) return "the flow outputs are files: - is not a pattern";
  }
  if (IsStandardStream(options.motion_in)) return "--motion-in reads files: - is not a pattern";
  return std::string();
}

// Checks that CLI11 cannot express. Returns an error message, empty when fine.
std::string Validate(CliOptions& options, const RawOptions& raw, bool host_version_given) {
  options.amount_fixed = DoubleToFixed(options.amount);
  options.high_quality = raw.quality == "high";
  ParseLook(raw.look, &options.look);
  if (!TraitsOf(options.look).host_module_renders) {
    // A look the host module does not render is rendered with the program's own
    // core, not through a host.
    if (options.shared_buffer)
      return std::string("--shared-buffer is a host's mode; --look ") + LookName(options.look) +
             " has none";
  }
  if (!options.motion_in.empty() && TraitsOf(options.look).field != LookField::kMotionAtFrame) {
    // The host module measures its own flow: it takes no motion from outside.
    return std::string("--motion-in needs --look ") + LookName(BlurLook::kRefined) +
           ": --look " + LookName(options.look) + " measures its own flow";
  }
  if (options.linear && !TraitsOf(options.look).blurs_deep) {
    // The host module blends the values as they are stored.
    return std::string("--linear needs --look ") + LookName(BlurLook::kRefined) + ": --look " +
           LookName(options.look) + " blends the stored values";
  }
  if (!options.motion_in.empty()) {
    const std::string problem = MotionFilesProblem(options.motion_in, options.motion_channels);
    if (!problem.empty()) return problem;
  }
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
  options.overwrite = raw.overwrite      ? OverwriteRule::kAlways
                      : raw.no_overwrite ? OverwriteRule::kNever
                                         : OverwriteRule::kAsk;
  if (options.about) return std::string();
  if (options.demo) {
    if (raw.first.empty()) return "--demo needs OUTPUT";
    if (!raw.second.empty()) return "--demo takes only OUTPUT, not INPUT";
    options.output = raw.first;
    if (IsStandardStream(options.output)) {
      return "--demo writes a still beside OUTPUT: give it a file, not - (standard output)";
    }
    return ValidateStreams(options);
  }
  if (raw.first.empty()) return "INPUT and OUTPUT are required";
  if (raw.second.empty()) return "OUTPUT is required";
  options.input = raw.first;
  options.output = raw.second;
  return ValidateStreams(options);
}

// Every option name of the command line, with its dashes, hidden ones too.
std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

// "--amout: unknown option; did you mean --amount?" for the first argument that
// reads as an option name the program does not know (before "--", after which
// every argument is a file). Empty when the arguments CLI11 did not expect are
// no such option.
std::optional<std::string> UnknownOptionMessage(const CLI::App& app, int argc,
                                                const char* const* argv) {
  const std::vector<std::string> known = OptionNames(app);
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--") break;
    const std::string name = OptionNameOf(argument);
    // A single dash is a short option only with one letter ("-a2" is -a with 2).
    const bool reads_as_option =
        name.rfind("--", 0) == 0 || (name.size() == 2 && std::isalpha(static_cast<unsigned char>(name[1])));
    if (!reads_as_option || std::find(known.begin(), known.end(), name) != known.end()) continue;
    const std::optional<std::string> nearest = NearestOptionName(name, known);
    return name + ": unknown option" + (nearest ? "; did you mean " + *nearest + "?" : "");
  }
  return std::nullopt;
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
  // The signs are checked as well as the return value, so a zero rate or a zero denominator is
  // never passed on.
  if (av_parse_video_rate(&rate, rate_text.c_str()) < 0 || rate.num <= 0 || rate.den <= 0) {
    return std::nullopt;
  }
  const double frames_per_second = av_q2d(rate);
  if (frames_per_second > kMaxFramesPerSecond) return std::nullopt;
  // Snapping to an NTSC rate is for decimals only: "29.97" becomes 30000/1001, while "30",
  // "2997/100" and the names keep the value FFmpeg read.
  if (slash == std::string::npos && rate_text.find('.') != std::string::npos) {
    if (std::optional<FrameRate> ntsc = NtscRateNear(frames_per_second)) return ntsc;
  }
  // The numerator was found positive above, so the cast to unsigned keeps its value.
  return FrameRate{static_cast<uint32_t>(rate.num), rate.den};
}

ParseOutcome ParseCommandLine(int argc, const char* const* argv, CliOptions& options,
                              std::ostream& out, std::ostream& errors) {
  CLI::App app{kHelpDescription, "tavrin-blur"};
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
  } catch (const CLI::ExtrasError& error) {
    PrintUsageError(errors, UnknownOptionMessage(app, argc, argv).value_or(error.what()));
    return ParseOutcome{false, 2};
  } catch (const CLI::ParseError& error) {
    PrintUsageError(errors, error.what());
    return ParseOutcome{false, 2};
  }
  options.threads_given = app.count("--threads") > 0;
  if (!options.threads_given) options.threads = ThreadCountFromEnvironment();
  const std::string problem = Validate(options, raw, app.count("--host-version") > 0);
  if (!problem.empty()) {
    PrintUsageError(errors, problem);
    return ParseOutcome{false, 2};
  }
  return ParseOutcome{true, 0};
}
