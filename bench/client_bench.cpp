// The effect in its other clients, as whole processes on the 1080p shot of
// bench/png_shot.h at high quality: the frei0r filter through FFmpeg (to the null
// muxer) and tavrin.render in Python (frames decoded before the clock starts),
// beside tavrin-blur's own render time a frame (--timings) in the same rounds.
// Each reports ms a frame and cores_busy, the processor time over the wall time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "bench/png_shot.h"
#include "tests/support/program_run.h"

namespace {

// The frei0r module and the Python package, built beside the effect module.
const std::filesystem::path kBuildRoot = std::filesystem::path(TAVRIN_PLUGIN_PATH).parent_path();
const std::filesystem::path kFrei0rDir = kBuildRoot / "frei0r" / "module";
const std::filesystem::path kPythonDir = kBuildRoot / "python";

ProgramOptions Untimed() {
  ProgramOptions options;
  options.time_limit_seconds = 0;
  return options;
}

void Report(benchmark::State& state, double ms_per_frame, double cores) {
  state.counters["ms_per_frame"] = ms_per_frame;
  state.counters["cores_busy"] = cores;
}

void BM_BlurRender1080p(benchmark::State& state) {
  const PngShot& shot = PngShot::Get();
  const std::regex per_frame("\\(([0-9.]+) ms a frame\\)");
  for (auto _ : state) {
    std::filesystem::remove_all(shot.scratch_folder());
    std::filesystem::create_directory(shot.scratch_folder());
    const ProgramRun run = RunProgram(TAVRIN_BLUR_PATH,
                                      {shot.pattern(), shot.scratch_folder() + "/%04d.png",
                                       "--quiet", "--quality", "high", "--timings"},
                                      {}, Untimed());
    std::smatch match;
    if (run.exit_status != 0 || !std::regex_search(run.err, match, per_frame)) {
      state.SkipWithError(("tavrin-blur: " + run.err).c_str());
      break;
    }
    Report(state, std::stod(match[1]), 0.0);
  }
}

void BM_Frei0rThroughFfmpeg1080p(benchmark::State& state) {
  const PngShot& shot = PngShot::Get();
  if (!std::filesystem::exists(kFrei0rDir / "tavrin_motion_blur.so")) {
    state.SkipWithError("no frei0r module in this build");
    return;
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun run = RunProgram(
        "ffmpeg",
        {"-nostdin", "-v", "error", "-i", shot.pattern(), "-vf",
         "frei0r=filter_name=tavrin_motion_blur:filter_params=0.1|y", "-f", "null", "-"},
        {{"FREI0R_PATH", kFrei0rDir.string()}}, Untimed());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run.exit_status != 0) {
      state.SkipWithError(("ffmpeg: " + run.err).c_str());
      break;
    }
    Report(state, 1000.0 * seconds / kShotFrames, run.cpu_seconds / seconds);
  }
}

// The script prints "<ms a frame> <cores busy>" for the render loop alone.
const char kRenderScript[] = R"(
import resource, subprocess, sys, time
import numpy as np
import tavrin
pattern, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", pattern, "-f", "rawvideo",
                      "-pix_fmt", "rgba", "-"], capture_output=True, check=True).stdout
frames = np.frombuffer(raw, np.uint8).reshape(-1, height, width, 4)
usage = lambda: sum(resource.getrusage(resource.RUSAGE_SELF)[:2])
cpu, wall = usage(), time.perf_counter()
count = sum(1 for _ in tavrin.render(frames, quality="high"))
wall, cpu = time.perf_counter() - wall, usage() - cpu
print(1000 * wall / count, cpu / wall)
)";

void BM_PythonRender1080p(benchmark::State& state) {
  const PngShot& shot = PngShot::Get();
  for (auto _ : state) {
    const ProgramRun run = RunProgram(
        "/usr/bin/python3",
        {"-c", kRenderScript, shot.pattern(), std::to_string(kShotWidth),
         std::to_string(kShotHeight)},
        {{"PYTHONPATH", kPythonDir.string()}}, Untimed());
    double ms = 0, cores = 0;
    if (run.exit_status != 0 || std::sscanf(run.out.c_str(), "%lf %lf", &ms, &cores) != 2) {
      state.SkipWithError(("python3: " + run.err).c_str());
      break;
    }
    Report(state, ms, cores);
  }
}

BENCHMARK(BM_BlurRender1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Frei0rThroughFfmpeg1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PythonRender1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
