// The whole program, run as a real process: tavrin-blur from a 1920 x 1080 PNG
// sequence (24 frames of moving texture, bench/png_shot.h) to a PNG sequence, an
// .mkv and an .mp4, high quality, on one thread and on every hardware thread. At
// "Amount of Blur" 0 the effect measures no motion and blurs nothing (it still
// copies its input and makes its grey images), so those runs show what reading
// and writing cost. The refined look (--look refined) runs beside the classic one
// on the PNG sequence. Each run reports frames a second and its peak resident
// memory.
//
// BM_ProgramPng runs PNG to PNG at 1080p and 4K, drifting and panning, with every
// core and pinned to two (taskset -c 0,1 and --threads 2), and reports the
// milliseconds a frame, the CPU time over the wall time (how many cores were busy
// on average) and the peak resident memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/png_shot.h"
#include "tests/support/program_run.h"

namespace {

// What the runs of one benchmark added up to.
struct RunTotals {
  long peak_kib = 0;
  double wall_seconds = 0;
  double cpu_seconds = 0;
};

// Runs `program` with `arguments` once an iteration (its output streams to
// /dev/null, no time limit), each time into an emptied `scratch_folder`. False,
// with the benchmark skipped, when a run fails.
bool RunEveryIteration(benchmark::State& state, const std::string& program,
                       const std::vector<std::string>& arguments,
                       const std::string& scratch_folder, RunTotals& totals) {
  ProgramOptions options;
  options.time_limit_seconds = 0;
  options.capture_output = false;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(scratch_folder);
    std::filesystem::create_directory(scratch_folder);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun result = RunProgram(program, arguments, {}, options);
    totals.wall_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.exit_status != 0) {
      state.SkipWithError(
          ("tavrin-blur ended with status " + std::to_string(result.exit_status)).c_str());
      return false;
    }
    totals.cpu_seconds += result.cpu_seconds;
    totals.peak_kib = std::max(totals.peak_kib, result.peak_kib);
  }
  return true;
}

enum class Output { kPngSequence, kMkv, kMp4 };

std::string OutputPath(Output output, const std::string& folder) {
  switch (output) {
    case Output::kPngSequence:
      return folder + "/%04d.png";
    case Output::kMkv:
      return folder + "/shot.mkv";
    case Output::kMp4:
      return folder + "/shot.mp4";
  }
  return {};
}

void BM_Program1080p(benchmark::State& state, Output output, int threads, const char* amount,
                     const char* look) {
  const PngShot& shot = PngShot::Get();
  const std::vector<std::string> arguments{shot.pattern(),
                                           OutputPath(output, shot.scratch_folder()),
                                           "--quiet",
                                           "--quality",
                                           "high",
                                           "--amount",
                                           amount,
                                           "--threads",
                                           std::to_string(threads),
                                           "--look",
                                           look};
  RunTotals totals;
  RunEveryIteration(state, TAVRIN_BLUR_PATH, arguments, shot.scratch_folder(), totals);
  state.counters["frames_per_second"] =
      benchmark::Counter(kShotFrames, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_MiB"] = static_cast<double>(totals.peak_kib) / 1024.0;
}

// Two cores: the program pinned to CPUs 0 and 1 and told to use two threads.
enum class Cores { kAll, kTwo };

void BM_ProgramPng(benchmark::State& state, ShotKind kind, Cores cores) {
  const PngShot& shot = PngShot::Get(kind);
  std::vector<std::string> arguments{shot.pattern(), OutputPath(Output::kPngSequence,
                                                                shot.scratch_folder()),
                                     "--quiet", "--quality", "high"};
  std::string program = TAVRIN_BLUR_PATH;
  if (cores == Cores::kTwo) {
    arguments.insert(arguments.begin(), {"-c", "0,1", program});
    arguments.insert(arguments.end(), {"--threads", "2"});
    program = "taskset";
  }
  RunTotals totals;
  if (!RunEveryIteration(state, program, arguments, shot.scratch_folder(), totals)) return;
  const double runs = static_cast<double>(state.iterations());
  state.counters["ms_per_frame"] = 1000.0 * totals.wall_seconds / (runs * kind.frames());
  state.counters["cpu_per_wall"] =
      totals.wall_seconds > 0 ? totals.cpu_seconds / totals.wall_seconds : 0.0;
  state.counters["peak_MiB"] = static_cast<double>(totals.peak_kib) / 1024.0;
}

// Registered by hand: the "all threads" count is the machine's.
const bool kRegistered = [] {
  const int all = std::max(1u, std::thread::hardware_concurrency());
  struct Kind {
    const char* name;
    Output output;
  };
  for (const Kind& kind : {Kind{"png", Output::kPngSequence}, Kind{"mkv", Output::kMkv},
                           Kind{"mp4", Output::kMp4}}) {
    for (const char* amount : {"1", "0"}) {
      for (int threads : {1, all}) {
        const std::string name = std::string("BM_Program1080p/") + kind.name + "/amount:" +
                                 amount + "/threads:" + std::to_string(threads);
        benchmark::RegisterBenchmark(name.c_str(), BM_Program1080p, kind.output, threads, amount,
                                     "classic")
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
  // The refined look's cost beside the classic look's: PNG to PNG at amount 1.
  for (int threads : {1, all}) {
    const std::string name = "BM_Program1080p/png/amount:1/threads:" + std::to_string(threads) +
                             "/look:refined";
    benchmark::RegisterBenchmark(name.c_str(), BM_Program1080p, Output::kPngSequence, threads, "1",
                                 "refined")
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (ShotSize size : {ShotSize::k1080p, ShotSize::k4k}) {
    for (ShotMotion motion : {ShotMotion::kDrift, ShotMotion::kPan}) {
      for (Cores cores : {Cores::kAll, Cores::kTwo}) {
        const ShotKind kind{size, motion};
        const std::string name = "BM_ProgramPng/" + kind.name() +
                                 (cores == Cores::kAll ? "/cores:all" : "/cores:2");
        benchmark::RegisterBenchmark(name.c_str(), BM_ProgramPng, kind, cores)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(size == ShotSize::k1080p ? 3 : 1);
      }
    }
  }
  return true;
}();

}  // namespace
