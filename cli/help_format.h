// How tavrin-blur --help reads (and so its man page, which help2man makes from
// it): the description, what INPUT and OUTPUT are, the option groups in order,
// the examples, and a layout that shows every value by a plain name.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>

// The groups of --help, in the order they are shown.
inline constexpr char kEffectGroup[] = "The effect";
inline constexpr char kFramesGroup[] = "Frames";
inline constexpr char kOutputGroup[] = "Output";
inline constexpr char kFlowGroup[] = "Flow fields";
inline constexpr char kHostGroup[] = "Host";
inline constexpr char kProgramGroup[] = "Program";

extern const char kHelpDescription[];
extern const char kHelpExamples[];

// The layout: the two ways to call the program, the arguments, then the groups.
std::shared_ptr<CLI::Formatter> MakeHelpFormatter();
