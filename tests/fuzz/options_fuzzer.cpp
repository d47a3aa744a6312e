// Fuzzes the command line of tavrin-blur: the input, split at NUL bytes, is the
// argument list given to the option parser; every argument is also read as a
// frame rate and as an image-sequence pattern. Parsing never exits or throws,
// and what it accepts keeps the rules the renderer relies on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/output/sequence_pattern.h"

namespace {

// Ends in abort() and not exit(), so that libFuzzer reports a crash and keeps the input that led
// here.
[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "options_fuzzer: %s (%s)\n", what, detail.c_str());
  std::abort();
}

// The loop makes the macro one statement that needs its semicolon, so it can stand under a bare
// if. `detail` is evaluated only once the condition has failed, which the check of `options.count`
// below relies on.
#define FUZZ_CHECK(condition, detail) \
  do {                                \
    if (!(condition)) Fail(#condition, detail); \
  } while (0)

// Each NUL ends an argument, an empty one too: the bytes a, 0, 0, b give "tavrin-blur", "a", "",
// "b". A last argument needs no NUL, and empty input leaves the program name alone.
std::vector<std::string> SplitArguments(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments{"tavrin-blur"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (!current.empty()) arguments.push_back(current);
  return arguments;
}

// `argv` points into the strings of `arguments`, which must stay unchanged while it is used. No
// null pointer follows the last argument, so only the count marks the end.
void CheckCommandLine(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  CliOptions options;
  std::ostringstream out;
  std::ostringstream errors;
  const ParseOutcome outcome =
      ParseCommandLine(static_cast<int>(argv.size()), argv.data(), options, out, errors);
  if (!outcome.run) {
    FUZZ_CHECK(outcome.exit_status == 0 || outcome.exit_status == 2,
               std::to_string(outcome.exit_status));
    if (outcome.exit_status == 2) {
      // rfind with position 0 looks at the start of the text only, so this asks whether the
      // message begins with the program's name.
      FUZZ_CHECK(errors.str().rfind("tavrin-blur: ", 0) == 0, errors.str());
    } else {
      FUZZ_CHECK(!out.str().empty(), "help or version text");
    }
    return;
  }
  FUZZ_CHECK(outcome.exit_status == 0, std::to_string(outcome.exit_status));
  FUZZ_CHECK(errors.str().empty(), errors.str());
  // A NaN fails both comparisons and so is caught here as well.
  FUZZ_CHECK(options.amount >= 0.0 && options.amount <= 10.0, std::to_string(options.amount));
  FUZZ_CHECK(options.amount_fixed == AmountToFixed(options.amount),
             std::to_string(options.amount_fixed));
  FUZZ_CHECK(options.host_version >= 0 && options.host_version <= 32767,
             std::to_string(options.host_version));
  // Host version 11 may go with a shared buffer, 12 may not.
  FUZZ_CHECK(!options.shared_buffer || options.host_version < 12,
             std::to_string(options.host_version));
  FUZZ_CHECK(options.start >= 0, std::to_string(options.start));
  // The detail reads `*options.count` only when the check fails, and that takes a count that is
  // present.
  FUZZ_CHECK(!options.count || *options.count >= 1, std::to_string(*options.count));
  if (options.fps) {
    FUZZ_CHECK(options.fps->time_scale > 0 && options.fps->time_step > 0, "fps");
  }
  for (const std::string* pattern : {&options.flow_out, &options.flow_preview}) {
    FUZZ_CHECK(pattern->empty() || ParseSequencePattern(*pattern), *pattern);
  }
  // A demo needs an output but no input; with `about` set neither is asked for.
  if (!options.about) {
    FUZZ_CHECK(!options.output.empty(), "output");
    FUZZ_CHECK(options.demo || !options.input.empty(), "input");
  }
}

void CheckFrameRate(const std::string& text) {
  const std::optional<FrameRate> rate = ParseFrameRate(text);
  if (!rate) return;
  FUZZ_CHECK(rate->time_scale > 0 && rate->time_step > 0, text);
  FUZZ_CHECK(rate->FramesPerSecond() <= 1000.0, text);
}

// A pattern names every frame number one way: formatting a number and reading
// the name back gives the number.
void CheckPattern(const std::string& text, uint64_t salt) {
  const std::optional<SequencePattern> pattern = ParseSequencePattern(text);
  if (!pattern) return;
  FUZZ_CHECK(pattern->width >= 0 && pattern->width <= 18, text);
  FUZZ_CHECK(pattern->suffix.find('/') == std::string::npos, text);
  // The remainder has at most 18 digits and so fits int64_t; a salt of 2^64 - 1 cast directly
  // would turn negative.
  for (int64_t number : {int64_t{0}, int64_t{7}, int64_t{1234},
                         static_cast<int64_t>(salt % 1000000000000000000ull)}) {
    const std::string name = FrameFileName(*pattern, number);
    const std::optional<int64_t> read = FrameNumberOf(*pattern, name);
    FUZZ_CHECK(read && *read == number, text + " -> " + name);
  }
  // The paths are not looked at: the calls are made for a crash or a sanitizer report to show.
  SequenceSidecarPath(*pattern, "-flow.png");
  SequenceSidecarPath(*pattern, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> arguments = SplitArguments(data, size);
  CheckCommandLine(arguments);
  uint64_t salt = 0;
  // Up to eight leading bytes, the first one highest: 1, 2 gives 258. They are also part of the
  // arguments' text.
  for (size_t i = 0; i < size && i < 8; ++i) salt = salt * 256 + data[i];
  for (size_t i = 1; i < arguments.size(); ++i) {
    CheckFrameRate(arguments[i]);
    CheckPattern(arguments[i], salt);
  }
  return 0;
}
