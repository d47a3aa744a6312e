// Parsing of the command line into options.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/media/video_kinds.h"
#include "cli/options.h"

namespace {

// Runs ParseCommandLine in process on argument lists written out in the tests, and checks the
// filled options, the outcome and the text printed. Parse builds the argument array, passes string
// streams where the program's output and errors go, and returns everything in one Parsed value, so
// the tests share no state and can run in any order. Accepted lines are checked through
// outcome.run and the option fields; refused ones through exit status 2 and the error text. Frame
// rates are also read directly with ParseFrameRate, without a command line around them.
struct Parsed {
  ParseOutcome outcome;
  CliOptions options;
  std::string out;
  std::string errors;
};

Parsed Parse(std::vector<std::string> arguments) {
  // The program's name fills argv[0], so {"--help"} is parsed with a count of 2. It goes in before
  // any pointer is taken, because an insertion can move the strings.
  arguments.insert(arguments.begin(), "tavrin-blur");
  std::vector<const char*> argv;
  // The loop variable must stay a reference: the pointers lead into the strings of `arguments`,
  // which outlive the parser call, while a copy would be gone after each turn.
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  Parsed parsed;
  std::ostringstream out, errors;
  // The options start as CliOptions makes them and are filled in place, so a test of a default
  // sees what stands after parsing with that option left out.
  parsed.outcome = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), parsed.options,
                                    out, errors);
  parsed.out = out.str();
  parsed.errors = errors.str();
  return parsed;
}

TEST(OptionsTest, DefaultsAndPositionals) {
  const Parsed parsed = Parse({"in.mp4", "out.mp4"});
  ASSERT_TRUE(parsed.outcome.run) << parsed.errors;
  EXPECT_EQ(parsed.options.input, "in.mp4");
  EXPECT_EQ(parsed.options.output, "out.mp4");
  // Amounts are 16.16 fixed point, so 0x10000 (65536) is an amount of 1.
  EXPECT_EQ(parsed.options.amount_fixed, 0x10000);
  EXPECT_TRUE(parsed.options.high_quality);
  EXPECT_EQ(parsed.options.host_version, 13);
  // An empty optional keeps "no rate given" apart from every rate that could be given.
  EXPECT_FALSE(parsed.options.fps.has_value());
  EXPECT_EQ(parsed.options.png_compression, PngCompression::kDefault);
}

TEST(OptionsTest, AmountIsRoundedToTheNearest16Dot16Value) {
  // The expected value is the amount times 65536, rounded: 2.5 gives 163840 = 0x28000, 0.00001
  // gives 0.655 and so 1, and 0.000007 gives 0.459 and so 0. Cutting off the fraction would turn
  // 0.00001 into 0.
  const std::pair<const char*, PF_Fixed> cases[] = {
      {"0", 0}, {"10", 0xA0000}, {"2.5", 0x28000}, {"0.00001", 1}, {"0.000007", 0},
      {"1.23", 80609},  // 1.23 x 65536 = 80609.28
  };
  for (const auto& [text, fixed] : cases) {
    // "a" and "b" only fill the two required positionals; the test makes no such files, since
    // parsing is all that is checked.
    const Parsed parsed = Parse({"-a", text, "a", "b"});
    ASSERT_TRUE(parsed.outcome.run) << text << ": " << parsed.errors;
    EXPECT_EQ(parsed.options.amount_fixed, fixed) << text;
  }
}

TEST(OptionsTest, ModesAndRanges) {
  const Parsed parsed = Parse({"-q", "low", "-m", "motion.mov", "--start", "10", "--count", "5",
                               "--flow-out", "f/%04d.flo", "--quiet", "a", "b"});
  ASSERT_TRUE(parsed.outcome.run) << parsed.errors;
  EXPECT_FALSE(parsed.options.high_quality);
  EXPECT_EQ(parsed.options.motion_from, "motion.mov");
  EXPECT_EQ(parsed.options.start, 10);
  EXPECT_EQ(parsed.options.count, 5);
  EXPECT_EQ(parsed.options.flow_out, "f/%04d.flo");
  EXPECT_TRUE(parsed.options.quiet);
  // make_pair turns the literals into const char*, which gives the three pairs one type although
  // the words differ in length; a braced list in a range-for needs that.
  for (const auto& [text, compression] :
       {std::make_pair("fast", PngCompression::kFast), std::make_pair("small", PngCompression::kSmall),
        std::make_pair("default", PngCompression::kDefault)}) {
    const Parsed png = Parse({"--png-compression", text, "a", "b/%04d.png"});
    ASSERT_TRUE(png.outcome.run) << png.errors;
    EXPECT_EQ(png.options.png_compression, compression) << text;
  }
}

// Linear light is the refined look's: with the classic look the one line names
// the look that has it.
TEST(OptionsTest, LinearNeedsTheRefinedLook) {
  EXPECT_FALSE(Parse({"a", "b"}).options.linear);
  const Parsed refined = Parse({"--look", "refined", "--linear", "a", "b"});
  ASSERT_TRUE(refined.outcome.run) << refined.errors;
  EXPECT_TRUE(refined.options.linear);
  // No look is given here, so the refusal also shows that the classic look is the default.
  const Parsed classic = Parse({"--linear", "a", "b"});
  EXPECT_EQ(classic.outcome.exit_status, 2);
  EXPECT_NE(classic.errors.find("--linear needs --look refined"), std::string::npos)
      << classic.errors;
}

TEST(OptionsTest, SharedBufferMeansAnOlderHost) {
  // On its own the flag lowers the host version from the default 13 to 11.
  const Parsed implied = Parse({"--shared-buffer", "a", "b"});
  ASSERT_TRUE(implied.outcome.run);
  EXPECT_EQ(implied.options.host_version, 11);
  // A version given outright is kept if it is old enough: 9 stays 9 and is not raised to 11.
  // Version 12 with this flag is among the usage errors below.
  const Parsed explicit_old = Parse({"--shared-buffer", "--host-version", "9", "a", "b"});
  ASSERT_TRUE(explicit_old.outcome.run);
  EXPECT_EQ(explicit_old.options.host_version, 9);
}

TEST(OptionsTest, DemoTakesOnlyTheOutput) {
  // With --demo the single positional is the output, although in an ordinary call the first
  // positional is the input.
  const Parsed parsed = Parse({"--demo", "demo.mp4"});
  ASSERT_TRUE(parsed.outcome.run) << parsed.errors;
  EXPECT_TRUE(parsed.options.input.empty());
  EXPECT_EQ(parsed.options.output, "demo.mp4");
  // A second positional has no place in a demo run and is a usage error, not ignored.
  EXPECT_EQ(Parse({"--demo", "a", "b"}).outcome.exit_status, 2);
  // --about runs without any positional, whereas an empty command line is refused.
  EXPECT_TRUE(Parse({"--about"}).outcome.run);
}

TEST(OptionsTest, TimingsIsAcceptedButNotAdvertised) {
  const Parsed parsed = Parse({"--timings", "a", "b"});
  ASSERT_TRUE(parsed.outcome.run) << parsed.errors;
  EXPECT_TRUE(parsed.options.timings);
  EXPECT_FALSE(Parse({"a", "b"}).options.timings);
  const Parsed help = Parse({"--help"});
  // Finding a listed option first shows that the help text is really there; without this the next
  // check would also pass on an empty text.
  EXPECT_NE(help.out.find("--quiet"), std::string::npos);
  EXPECT_EQ(help.out.find("--timings"), std::string::npos);
}

TEST(OptionsTest, HelpIsInPlainWords) {
  const Parsed help = Parse({"--help"});
  ASSERT_EQ(help.outcome.exit_status, 0);
  const std::string& text = help.out;
  // Both positionals shown as required, in both ways of calling the program.
  EXPECT_NE(text.find("Usage: tavrin-blur [OPTIONS] INPUT OUTPUT\n"), std::string::npos) << text;
  EXPECT_NE(text.find("tavrin-blur [OPTIONS] --demo OUTPUT\n"), std::string::npos) << text;
  // No parser internals: type names, validator names, ranges.
  for (const char* internal : {"TEXT", "FLOAT", "INT", "[INPUT]", " in [", ":{", "4611686018427387903"}) {
    // The long number in the list is 2^62 - 1, the largest --start accepted, which a parser that
    // prints its ranges would show.
    EXPECT_EQ(text.find(internal), std::string::npos) << internal << " in\n" << text;
  }
  // Every video kind that is written is named; the examples are there.
  const std::string kinds = WritableVideoExtensions();  // ".mp4, .m4v ... or .webm"
  // Each extension begins at a dot. The search goes on from dot + 1, as starting at the dot itself
  // would find the same one forever.
  for (size_t dot = kinds.find('.'); dot != std::string::npos; dot = kinds.find('.', dot + 1)) {
    // The extension ends before the next comma or blank: for ".mp4, .m4v" the dot is at 0 and the
    // comma at 4, which gives ".mp4". After the last one nothing is found, and npos - dot is a
    // length that substr cuts down to the end of the string.
    const std::string extension = kinds.substr(dot, kinds.find_first_of(", ", dot) - dot);
    EXPECT_NE(text.find(extension), std::string::npos) << extension;
  }
  // The last part includes its line breaks and indent, so that example must stand on a line of its
  // own.
  for (const char* part : {"Arguments:", "The effect:", "Frames:", "Examples:",
                           "\n  tavrin-blur --demo demo.mkv\n"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
  // Readable in an 80-column terminal.
  std::istringstream lines(text);
  // getline drops the line break, so a line may hold exactly 80 characters.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(OptionsTest, NumberErrorsSayTheBoundsInPlainWords) {
  // Small bounds are named in the message, while numbers past the huge ones are only called too
  // large. That covers both a value that does not fit 64 bits (the 20-digit count) and one that
  // does but is past the limit (2^62 for --start).
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--start", "-1", "a", "b"}, "--start: -1 is less than 0"},
      {{"--count", "0", "a", "b"}, "--count: 0 is less than 1"},
      {{"--count", "99999999999999999999", "a", "b"}, "--count: 99999999999999999999 is too large"},
      {{"--start", "4611686018427387904", "a", "b"}, "--start: 4611686018427387904 is too large"},
      {{"--threads", "2000", "a", "b"}, "--threads: 2000 is more than 256"},
      {{"--threads", "1000", "a", "b"}, "--threads: 1000 is more than 256"},
      {{"--threads", "257", "a", "b"}, "--threads: 257 is more than 256"},
      {{"--threads", "0", "a", "b"}, "--threads: 0 is less than 1"},
      {{"--host-version", "40000", "a", "b"}, "--host-version: 40000 is more than 32767"},
  };
  for (const auto& c : cases) {
    const Parsed parsed = Parse(c.arguments);
    EXPECT_EQ(parsed.outcome.exit_status, 2);
    // The whole text is compared, so anything printed besides this one line fails the test.
    EXPECT_EQ(parsed.errors, "tavrin-blur: " + c.message + " (see --help)\n");
  }
  // A leading blank and a leading zero are both accepted, and the zero does not make the number
  // octal, where 8 is no digit.
  EXPECT_EQ(Parse({"--threads", " 08", "a", "b"}).options.threads, 8);
  // The bounds themselves are allowed: 256 threads pass where 257 are refused above, and the next
  // line does the same for --start with 2^62 - 1.
  EXPECT_EQ(Parse({"--threads", "256", "a", "b"}).options.threads, 256);
  EXPECT_EQ(Parse({"--start", "4611686018427387903", "a", "b"}).options.start, 4611686018427387903);
}

TEST(OptionsTest, UsageErrorsExitWithTwoAndOneLine) {
  // The lists cover values out of range (an amount of 10 passes above, 10.5 does not), unknown
  // words and options, missing positionals, a flow name without a frame number, and options that
  // contradict each other.
  const std::vector<std::vector<std::string>> cases = {
      {"-a", "10.5", "a", "b"}, {"-a", "nan", "a", "b"},      {"-q", "mid", "a", "b"},
      {"--nope", "a", "b"},     {"a"},                         {},
      {"--start", "-1", "a", "b"}, {"--count", "0", "a", "b"}, {"--fps", "0", "a", "b"},
      {"--flow-out", "flow.flo", "a", "b"}, {"--host-version", "12", "--shared-buffer", "a", "b"},
      {"--png-compression", "best", "a", "b"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    const Parsed parsed = Parse(arguments);
    EXPECT_FALSE(parsed.outcome.run);
    EXPECT_EQ(parsed.outcome.exit_status, 2) << parsed.errors;
    // rfind from position 0 can only match at the very start, so this is a test for the prefix.
    EXPECT_EQ(parsed.errors.rfind("tavrin-blur: ", 0), 0u) << parsed.errors;
    EXPECT_EQ(std::count(parsed.errors.begin(), parsed.errors.end(), '\n'), 1) << parsed.errors;
  }
}

// One reading of numbers for every option: blanks around them are fine, other
// notations (hexadecimal, octal, exponents, "inf") are refused.
TEST(OptionsTest, NumbersAreReadOnlyAsPlainDecimals) {
  // Each case lists all three fields, with the defaults 0x10000, 0 and 13 for those it does not
  // set, so an option that disturbs another one is noticed.
  struct Accepted {
    std::vector<std::string> arguments;
    PF_Fixed amount_fixed;
    int64_t start;
    int32_t host_version;
  };
  // "+.5" is half of 65536, 0x8000. "010" must give 10 and "011" must give 11; read as octal they
  // would be 8 and 9.
  const Accepted accepted[] = {
      {{"-a", "2 "}, 0x20000, 0, 13},          {{"-a", " 2"}, 0x20000, 0, 13},
      {{"-a", "\t2.50 "}, 0x28000, 0, 13},     {{"-a", "+.5"}, 0x8000, 0, 13},
      {{"-a", "3."}, 0x30000, 0, 13},          {{"--start", "010"}, 0x10000, 10, 13},
      {{"--start", " 7 "}, 0x10000, 7, 13},    {{"--host-version", "011"}, 0x10000, 0, 11},
  };
  for (const Accepted& case_ : accepted) {
    std::vector<std::string> arguments = case_.arguments;
    // The positionals go at the end so that arguments[0] stays the option and arguments[1] its
    // value, which the messages below rely on.
    arguments.insert(arguments.end(), {"a", "b"});
    const Parsed parsed = Parse(arguments);
    ASSERT_TRUE(parsed.outcome.run) << arguments[1] << ": " << parsed.errors;
    EXPECT_EQ(parsed.options.amount_fixed, case_.amount_fixed) << arguments[1];
    EXPECT_EQ(parsed.options.start, case_.start) << arguments[1];
    EXPECT_EQ(parsed.options.host_version, case_.host_version) << arguments[1];
  }
  EXPECT_EQ(Parse({"--count", " 3 ", "a", "b"}).options.count, 3);
  // Several of these would be in range if their notation were read, such as 1e1 as an amount of 10
  // or 0x10 as a start of 16, so it is the notation that is refused and not the size.
  const std::vector<std::vector<std::string>> refused = {
      {"-a", "0x10"}, {"-a", "1e1"},         {"-a", "inf"},         {"-a", "2 x"},
      {"-a", ""},     {"-a", "."},           {"-a", "2,5"},         {"--start", "0x10"},
      {"--start", "1.5"}, {"--count", "1e2"}, {"--host-version", "0b1"}, {"--count", "- 3"},
  };
  for (std::vector<std::string> arguments : refused) {
    // A copy, because the insertion below can move the strings and would leave a reference
    // dangling.
    const std::string shown = arguments[1];
    arguments.insert(arguments.end(), {"a", "b"});
    const Parsed parsed = Parse(arguments);
    EXPECT_FALSE(parsed.outcome.run) << "'" << shown << "'";
    EXPECT_EQ(parsed.outcome.exit_status, 2) << "'" << shown << "'";
    // The message must name the option whose value was refused.
    EXPECT_NE(parsed.errors.find(arguments[0]), std::string::npos) << parsed.errors;
  }
}

TEST(OptionsTest, FrameRatesBecomeHostTimeFractions) {
  // A rate is time_scale / time_step in lowest terms: 12.5 becomes 25/2 and 50/2 becomes 25/1. The
  // decimal 29.97 gives the exact 30000/1001, not 2997/100.
  const std::pair<const char*, FrameRate> cases[] = {
      {"25", {25, 1}},           {"29.97", {30000, 1001}}, {"23.976", {24000, 1001}},
      {"59.94", {60000, 1001}},  {"12.5", {25, 2}},        {"30000/1001", {30000, 1001}},
      {"50/2", {25, 1}},         {"0.5", {1, 2}},          {" 25 ", {25, 1}},
      {"ntsc", {30000, 1001}},   {"pal", {25, 1}},         {"24000/1001", {24000, 1001}},
  };
  for (const auto& [text, rate] : cases) {
    const std::optional<FrameRate> parsed = ParseFrameRate(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(parsed->time_scale, rate.time_scale) << text;
    EXPECT_EQ(parsed->time_step, rate.time_step) << text;
  }
  // 1/999999999: frame 3 would lie beyond the host's 32-bit time.
  for (const char* bad : {"", "0", "-25", "25/0", "abc", "1e3", "2000", "1.2.3", "30000/",
                          "1/999999999", "2*12", "e", "pi", "25 fps", "0x19", "+25", "-1/-25"}) {
    // Signs are refused even where the quotient is positive (-1/-25), and so are expressions and
    // constants such as 2*12 and pi. With 1/999999999, frame 2 is at 1999999998 and still fits,
    // but frame 3 at 2999999997 is past 2147483647.
    EXPECT_FALSE(ParseFrameRate(bad).has_value()) << bad;
  }
}

}  // namespace

namespace {

// A mistyped option names the nearest one; one too far from every name is only
// called unknown; an argument after "--" is a file, not an option.
TEST(OptionsTest, AMistypedOptionNamesTheNearestOne) {
  // In the second case the name is reported without its "=low", and the option is found although
  // it follows the positionals.
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--amout", "2", "in.mp4", "a.mp4"}, "--amout: unknown option; did you mean --amount?"},
      {{"in.mp4", "a.mp4", "--qualty=low"}, "--qualty: unknown option; did you mean --quality?"},
      {{"--flow-prevew", "f/%d.png", "a", "b"}, "--flow-prevew: unknown option; did you mean --flow-preview?"},
      {{"--zzzzzz", "a", "b"}, "--zzzzzz: unknown option (see --help)"},
      {{"-z", "a", "b"}, "-z: unknown option (see --help)"},
  };
  for (const auto& test : cases) {
    const Parsed parsed = Parse(test.arguments);
    EXPECT_EQ(parsed.outcome.exit_status, 2);
    EXPECT_NE(parsed.errors.find(test.message), std::string::npos) << parsed.errors;
  }
  EXPECT_EQ(Parse({"--", "-in.mp4", "out.mp4"}).options.input, "-in.mp4");
}

TEST(OptionsTest, OverwriteFlagsAndStandardStreams) {
  EXPECT_EQ(Parse({"a", "b"}).options.overwrite, OverwriteRule::kAsk);
  EXPECT_EQ(Parse({"-y", "a", "b"}).options.overwrite, OverwriteRule::kAlways);
  EXPECT_EQ(Parse({"-n", "a", "b"}).options.overwrite, OverwriteRule::kNever);
  // "-" stands for a standard stream and is kept as it is in the options; the stream's format is
  // given by --format, as there is no extension to tell it.
  const Parsed pipes = Parse({"--format", "y4m", "-", "-"});
  ASSERT_TRUE(pipes.outcome.run) << pipes.errors;
  EXPECT_EQ(pipes.options.input, "-");
  EXPECT_EQ(pipes.options.output, "-");
  EXPECT_EQ(pipes.options.stream_format, "y4m");
  // Progress may go to "-" here because the video goes to a file; with "-" as the output too it is
  // refused below. --count works on a piped input, --start does not.
  EXPECT_TRUE(Parse({"--progress", "-", "--count", "5", "-", "out.mkv"}).outcome.run);
  // Each refused with one line: what a pipe cannot do.
  const std::vector<std::vector<std::string>> refused = {
      {"-y", "-n", "a", "b"},
      {"--format", "nut", "in.mp4", "out.mkv"},
      {"--format", "mp4", "in.mp4", "-"},
      {"--progress", "-", "in.mp4", "-"},
      {"--start", "5", "-", "out.mkv"},
      {"--start", "5", "-m", "-", "in.mp4", "out.mkv"},
      {"-m", "-", "-", "out.mkv"},
      {"--hold-lock", "in.mp4", "-"},
      {"--demo", "-"},
      {"--flow-out", "-", "in.mp4", "out.mkv"},
  };
  // The refused lines include two uses of one stream, such as "-m -" with "-" as the input, and
  // --format where neither end is a stream.
  for (const std::vector<std::string>& arguments : refused) {
    const Parsed parsed = Parse(arguments);
    EXPECT_EQ(parsed.outcome.exit_status, 2) << arguments.front() << ": " << parsed.errors;
    EXPECT_EQ(std::count(parsed.errors.begin(), parsed.errors.end(), '\n'), 1) << parsed.errors;
  }
}

}  // namespace
