// One run of tavrin-blur: reads the input (and the motion clip), renders every
// frame of the range through the effect and writes the output, with reading,
// rendering and writing overlapped on three threads joined by small bounded
// queues:
//
//   reader thread(s) --frames--> render (this thread) --frames--> writer thread
//                    --audio packets---------------------------->
//
// A range (--start, --count) gives the same bytes as those frames of a full
// render: the frame before the range is rendered first and thrown away, so the
// effect's per-sequence cache (the shared-buffer grey image included) is in the
// same state as it would be in a full render when the range's first frame comes.
// The refined look (--look refined, rendered with the core's motion session, not
// through the module) keeps nothing that changes a frame: a range renders just
// its frames and reads the frame before and the frame after it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "cli/base/cli_options.h"

// Where the time of a run went (for --timings).
struct JobTimings {
  int64_t frames_rendered = 0;   // warm-up render of a range included
  double render_seconds = 0.0;   // inside the effect's render calls
  double waiting_seconds = 0.0;  // the render thread waiting for frames or for room
  double wall_seconds = 0.0;     // the whole run, opening and finishing the files included
  double before_first_render_seconds = 0.0;  // opening everything, the first frame read
  double after_last_render_seconds = 0.0;    // the last frames encoded, files finished
};

struct JobSummary {
  int64_t frames_written = 0;
  std::string still_path;  // --demo: the before-and-after still
  JobTimings timings;
};

// Runs the job. Notes for the user (encoder fallbacks and the like) go to
// `notes` unless options.quiet. Throws CliError; an interrupt (SIGINT, SIGTERM)
// ends it with status 128 + signal. Nothing under a final name looks complete
// after a failure.
JobSummary RunRenderJob(const CliOptions& options, const std::string& plugin_path,
                        std::ostream& notes);
