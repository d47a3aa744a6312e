// tavrin-blur: renders a video or an image sequence through the Tavrin Motion
// Blur effect module, driving it as a compositing host does.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iomanip>
#include <iostream>
#include <new>
#include <optional>

#include "cli/base/cli_error.h"
#include "cli/base/standard_stream.h"
#include "cli/guard/lock_hold.h"
#include "cli/guard/output_guard.h"
#include "cli/guard/overwrite_rule.h"
#include "cli/media/ffmpeg_util.h"
#include "cli/options.h"
#include "cli/output/atomic_output.h"
#include "cli/pipeline/render_job.h"
#include "cli/pipeline/run_description.h"
#include "cli/render/host_module_renderer.h"
#include "cli/render/thread_count.h"
#include "hostkit/shown_name.h"
#include "image/worker_threads.h"

namespace {

int Fail(const std::string& message, int status) {
  std::cerr << "tavrin-blur: " << message << "\n";
  return status;
}

void PrintTimings(const JobTimings& timings, int effect_threads, std::ostream& out) {
  // At least 1, so that the average of a run without renders does not divide by zero.
  const double frames = static_cast<double>(std::max<int64_t>(timings.frames_rendered, 1));
  const double render = timings.render_seconds;
  // The stream is the caller's and takes later messages too, so its format flags are put back at
  // the end.
  const std::ios_base::fmtflags flags = out.flags();
  // For example, 100 renders taking 4 s of a 5 s run give 40.000 ms a frame, 25.0 % over the
  // render and 20.0 fps.
  out << std::fixed << std::setprecision(3) << "tavrin-blur: timings: " << timings.frames_rendered
      << " renders on " << effect_threads << " effect threads, " << render << " s rendering (" << 1000.0 * render / frames
      << " ms a frame), " << timings.waiting_seconds << " s waiting for frames or room, "
      << timings.before_first_render_seconds << " s before the first render, "
      << timings.after_last_render_seconds << " s after the last, " << timings.wall_seconds
      << " s in all (" << std::setprecision(1)
      << (render > 0.0 ? 100.0 * (timings.wall_seconds - render) / render : 0.0)
      << " % over the render, " << frames / std::max(timings.wall_seconds, 1e-9) << " fps)\n";
  out.flags(flags);
}

// --threads, else TAVRIN_THREADS, else every processor but those that reading
// and writing take (EffectThreadsBesideInputOutput).
int EffectThreadsFor(const CliOptions& options) {
  if (options.threads_given) return options.threads;
  // When ParseThreadCount yields no value, the choice falls through to the computed default.
  if (const std::optional<int> set = ParseThreadCount(std::getenv(kThreadsVariable))) return *set;
  return EffectThreadsBesideInputOutput(options.threads);
}

// The modes that render nothing return first. A render then keeps a fixed order: thread count,
// usage checks, the overwrite rule, folders and locks, the job, and last the reports. Failures
// leave as exceptions, which main turns into a message and a status.
int Run(const CliOptions& options) {
  const std::string plugin = options.plugin.empty() ? DefaultPluginPath() : options.plugin;
  if (options.about) {
    std::cout << ReadAboutText(plugin) << "\n";
    return 0;
  }
  if (options.describe) {
    std::cout << DescribeRun(options) << "\n";
    return 0;
  }
  if (options.hold_lock) {
    HoldOutputLocks(options, std::cout);
    // A stop signal ends the hold by a normal return, so the status is formed here: signal 15
    // gives 143, the end of standard input gives 0.
    return StopRequested() ? 128 + StopSignal() : 0;
  }
  // No thread runs yet, and the module is not loaded.
  const int effect_threads = EffectThreadsFor(options);
  GiveThreadCountToEffect(effect_threads);
  // Usage errors come before the overwrite question, so that no one is asked about files for a
  // command that is refused anyway.
  CheckOutputsUsable(options);
  ApplyOverwriteRule(options, StandardOverwritePrompt());
  // Made after the question, so a declined overwrite leaves no folder or lock behind. It must
  // outlive the job: if RunRenderJob throws, the destructor lets the locks go and removes the
  // folders it made that are still empty.
  OutputGuard guard(options);
  const JobSummary summary = RunRenderJob(options, plugin, std::cerr);
  // Reached only when the job returned without throwing.
  guard.KeepFolders();
  if (options.timings) PrintTimings(summary.timings, effect_threads, std::cerr);
  if (!options.quiet) {
    std::cerr << "tavrin-blur: wrote " << summary.frames_written
              << (summary.frames_written == 1 ? " frame to " : " frames to ")
              << (IsStandardStream(options.output) ? std::string("standard output") : ShownName(options.output))
              << "\n";
    if (!summary.still_path.empty()) {
      std::cerr << "tavrin-blur: before-and-after still: " << ShownName(summary.still_path) << "\n";
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SilenceFfmpegLog();
  CliOptions options;
  const ParseOutcome parsed = ParseCommandLine(argc, argv, options, std::cout, std::cerr);
  if (!parsed.run) return parsed.exit_status;
  // Installed before Run, because the lock-holding mode watches StopRequested() to know when to
  // end.
  InstallStopHandlers();
  try {
    return Run(options);
  } catch (const CliError& error) {
    // Message and status are both taken from what ErrorAfterStop returns, so that they stay a
    // pair.
    const CliError reported = ErrorAfterStop(error);
    return Fail(reported.what(), reported.exit_status());
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so its handler has to stand before the general
    // one.
    return Fail("out of memory", kExitFailure);
  } catch (const std::exception& error) {
    return Fail(error.what(), kExitFailure);
  }
}
