/*
 * Supplies the fixed texts and the layout that CLI11 uses to print --help. MakeHelpFormatter hands
 * out a HelpFormatter through its base class, and CLI11 then calls the overrides for the usage,
 * the arguments and the option groups. The usage and the arguments are constant text, so a change
 * to the positionals must be repeated here by hand, while the group listings are built from the
 * registered options.
 */
#include "cli/help_format.h"

#include <string>
#include <vector>

namespace {

// INPUT and OUTPUT (the man page's DESCRIPTION continues from here).
constexpr char kArguments[] =
    "  INPUT    A video file (any that FFmpeg reads), or a numbered image sequence\n"
    "           given as a pattern such as shot/%04d.png (the first number present\n"
    "           is the first frame). Audio streams are copied into a video OUTPUT.\n"
    "  OUTPUT   A video file: .mp4, .m4v or .mov (H.264 at CRF 18; .mov with alpha:\n"
    "           lossless QuickTime Animation), .mkv (lossless Ut Video, keeps\n"
    "           alpha), .avi (MPEG-4 Part 2 at quantiser 2) or .webm (VP9 at CRF 18,\n"
    "           keeps alpha); or an image sequence pattern such as out/%04d.png\n"
    "           (.png, .tif, .exr, .dpx, .tga, .bmp, .ppm, .pam, .sgi, .qoi, .jpg).\n";

// The help's layout: the two ways to call the program, what INPUT and OUTPUT
// are, then the option groups; every value shown by a plain name.
class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter() { column_width(26); }

  std::string make_usage(const CLI::App*, std::string) const override {
    return "Usage: tavrin-blur [OPTIONS] INPUT OUTPUT\n"
           "   or: tavrin-blur [OPTIONS] --demo OUTPUT\n\n";
  }
  std::string make_positionals(const CLI::App*) const override {
    return std::string("Arguments:\n") + kArguments + "\n";
  }
  // Keeps the options in the order given. Each entry comes from CLI11's make_option, which calls
  // back into make_option_name below for the left column.
  std::string make_group(std::string group, bool is_positional,
                         std::vector<const CLI::Option*> options) const override {
    std::string text = group + ":\n";
    for (const CLI::Option* option : options) text += make_option(option, is_positional);
    return text;
  }
  // "-a, --amount" as man pages write it.
  std::string make_option_name(const CLI::Option* option, bool is_positional) const override {
    std::string names = CLI::Formatter::make_option_name(option, is_positional);
    // The search resumes two places on, past the comma and the space just inserted: "-a,--amount"
    // becomes "-a, --amount", and a name without a comma is returned unchanged.
    for (size_t comma = names.find(','); comma != std::string::npos;
         comma = names.find(',', comma + 2)) {
      names.insert(comma + 1, " ");
    }
    return names;
  }
};

}  // namespace

// The extern declarations in the header give this array and the next external linkage; a const at
// namespace scope is otherwise private to its own source file.
const char kHelpDescription[] =
    "tavrin-blur renders a video or an image sequence through the Tavrin Motion Blur\n"
    "effect: every pixel is averaged along its own motion, measured by optical flow\n"
    "between each frame and the one before it.\n";

const char kHelpExamples[] =
    "Examples:\n"
    "  tavrin-blur clip.mp4 blurred.mp4\n"
    "      Blur a video at the default amount, keeping its audio.\n"
    "  tavrin-blur --amount 3 --quality low shot/%04d.png out/%04d.png\n"
    "      Blur an image sequence three times as strongly, faster.\n"
    "  tavrin-blur --demo demo.mkv\n"
    "      Render the built-in sample shot (and a before-and-after still).\n";

std::shared_ptr<CLI::Formatter> MakeHelpFormatter() { return std::make_shared<HelpFormatter>(); }
