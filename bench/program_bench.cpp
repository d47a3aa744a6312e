// The whole program, run as a real process: tavrin-blur from a 1920 x 1080 PNG
// sequence (24 frames of moving texture, bench/png_shot.h) to a PNG sequence, an
// .mkv and an .mp4, high quality, on one thread and on every hardware thread. At
// "Amount of Blur" 0 the effect measures no motion and blurs nothing (it still
// copies its input and makes its grey images), so those runs show what reading
// and writing cost. The refined look (--look refined) runs beside the classic one
// on the PNG sequence. Each run reports frames a second and its peak resident
// memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/png_shot.h"
#include "tests/support/program_run.h"

namespace {

// Runs tavrin-blur with `arguments`, its output streams to /dev/null, no time limit.
ProgramRun RunBlur(const std::vector<std::string>& arguments) {
  ProgramOptions options;
  options.time_limit_seconds = 0;
  options.capture_output = false;
  return RunProgram(TAVRIN_BLUR_PATH, arguments, {}, options);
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
  long peak_kib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(shot.scratch_folder());
    std::filesystem::create_directory(shot.scratch_folder());
    state.ResumeTiming();
    const ProgramRun result = RunBlur(arguments);
    if (result.exit_status != 0) {
      state.SkipWithError(
          ("tavrin-blur ended with status " + std::to_string(result.exit_status)).c_str());
      break;
    }
    peak_kib = std::max(peak_kib, result.peak_kib);
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(kShotFrames, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_MiB"] = static_cast<double>(peak_kib) / 1024.0;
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
  return true;
}();

}  // namespace
