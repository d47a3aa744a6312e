/*
 * Turns the command line into a FramesJob, runs it and gives the exit status. CLI11 fills
 * RawArguments and the module path; once parsing has succeeded, the raw texts are checked and
 * converted into the job, which RenderFrames carries out. Parse errors end through CLI11's own
 * exit, later ones as a message on standard error and status 1.
 */
#include "frames/frames_program.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>

#include "amount/amount_range.h"
#include "frames/frames_error.h"
#include "frames/frames_render.h"
#include "frames/interface_layout.h"
#include "hostkit/shown_name.h"
#include "sdk/fixed_point.h"

namespace {

// Values as typed, before conversion; the initial values hold for options that are not given.
struct RawArguments {
  std::string input;
  std::string output;
  double amount = kAmountDefault;
  std::string quality = "high";
  bool layout = false;
  bool no_set_down = false;
};

// "Amount of Blur" within the effect's range.
CLI::Validator AmountInRange() {
  // CLI11 takes an empty string as acceptance and other text as the error to show.
  return CLI::Validator(
      [](std::string& text) -> std::string {
        double amount = 0.0;
        if (!CLI::detail::lexical_cast(text, amount)) return "'" + text + "' is not a number";
        return IsAmountInRange(amount) ? std::string() : text + " is outside " + AmountRangeText();
      },
      AmountRangeText());
}

// The options keep references to job and raw, so both must outlive app.parse. The three
// positionals are not marked as required, which lets --interface-layout run alone;
// RunFramesProgram checks them afterwards. An empty group name hides an option from the help.
void AddArguments(CLI::App& app, FramesJob& job, RawArguments& raw) {
  app.add_option("MODULE", job.module_path, "The effect module (.aex on Windows)");
  app.add_option("INPUT", raw.input, "Numbered PNG files from 0, such as in/%04d.png");
  app.add_option("OUTPUT", raw.output, "Where the rendered frames go, such as out/%04d.png");
  app.add_option("-a,--amount", raw.amount,
                 "\"Amount of Blur\", " + AmountRangeText() + " (default " +
                     AmountText(kAmountDefault) + ")")
      ->check(AmountInRange());
  app.add_option("-q,--quality", raw.quality, "high or low (default high)")
      ->check(CLI::IsMember({"high", "low"}));
  // For the tests: the interface's structure sizes as this build lays them out.
  app.add_flag("--interface-layout", raw.layout, "Print the interface's structure sizes")->group("");
  // For the tests: quit as a host that sends no set-down commands.
  app.add_flag("--no-set-down", raw.no_set_down, "End without the set-down commands")->group("");
}

// `name` only labels the argument in the error message.
SequencePattern PatternOf(const std::string& name, const std::string& text) {
  const std::optional<SequencePattern> pattern = ParseSequencePattern(text);
  if (!pattern)
    throw FramesError(name + " '" + ShownName(text) + "' is not a pattern with one %d or %0Nd in its file name");
  return *pattern;
}

}  // namespace

int RunFramesProgram(int argc, const char* const* argv) {
  CLI::App app("Renders numbered PNG files through an effect module, as a host does.",
               "tavrin-frames");
  // Paths may start with '/' on Windows too: no "/option" spellings.
  app.allow_windows_style_options(false);
  FramesJob job;
  RawArguments raw;
  AddArguments(app, job, raw);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help arrives here as well: CLI11 throws for it, and exit prints the help and returns 0.
    return app.exit(error);
  }
  if (raw.layout) {
    std::cout << InterfaceLayout();
    return 0;
  }
  try {
    if (job.module_path.empty() || raw.input.empty() || raw.output.empty())
      throw FramesError("MODULE, INPUT and OUTPUT are needed (see --help)");
    job.input = PatternOf("INPUT", raw.input);
    job.output = PatternOf("OUTPUT", raw.output);
    job.amount = DoubleToFixed(raw.amount);
    // The IsMember check has left only "high" and "low", so false means low.
    job.high_quality = raw.quality == "high";
    job.set_down = !raw.no_set_down;
    RenderFrames(job);
  } catch (const std::exception& error) {  // FramesError, or memory running out
    std::cerr << "tavrin-frames: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
