// What a run would render, told without rendering or writing anything: the
// frames, their size, rate and alpha, the first frame number of a sequence input
// and the kind of output. A render farm plans its ranges from this, so that it
// follows the program's own rules instead of guessing them.
#pragma once

#include <string>

#include "cli/base/cli_options.h"

// One JSON object on one line:
//   {"frames": 120, "first_number": 1, "input_kind": "sequence", "output_kind": "video",
//    "alpha": false, "audio": false, "rate": "25/1", "width": 1280, "height": 720}
// `frames` counts the frames the run would write (a video is decoded to the end
// to count them as the reader delivers them); `input_kind` is "video", "sequence"
// or "demo"; `audio`: the input's audio would be
// copied into a video output. Throws CliError with the message and status the
// run would give for the same options.
std::string DescribeRun(const CliOptions& options);
