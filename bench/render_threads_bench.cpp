// Frames through the loaded module's `main` at 1920 x 1080 and 3840 x 2160, both
// qualities, on content with short vectors (a slow diagonal drift) and with long
// ones (a fast pan: the blur's cost grows with the vector length), at 1, 2, 4, 8
// and all hardware threads. The thread count reaches the effect as a host would
// set it: TAVRIN_THREADS, read at global set-up.
//
// Arguments: width, height, quality (1 high, 0 low), long vectors (1) or short
// (0), threads (0: every hardware thread). Counters: the process's processor time
// a frame over all its threads (cpu_ms) and that time over the wall time (cores).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "bench/layered_sines.h"
#include "harness/simulated_host.h"
#include "image/worker_threads.h"

namespace {

constexpr int32_t kStep = 1;

// Layered sines moving by (speed_x, speed_y) pixels a frame.
HostFrame PanningTexture(int width, int height, double speed_x, double speed_y, int frame_index) {
  HostFrame frame(width, height);
  const double t = frame_index;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = x - speed_x * t;
      const double v = y - speed_y * t;
      frame.at(x, y) = ColouredGrey(static_cast<uint8_t>(LayeredSines(u, v)));
    }
  }
  return frame;
}

// Two frames of a shot; a fast pan moves by a fiftieth of the width a frame
// (38 pixels at 1080p), a slow drift by 3 and 2 pixels.
struct Shot {
  HostFrame frames[2];
};

// User and system time of every thread of the process so far, in seconds.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

const Shot& ShotFor(int width, int height, bool long_vectors) {
  static std::map<std::tuple<int, int, bool>, std::unique_ptr<Shot>> shots;
  auto& shot = shots[{width, height, long_vectors}];
  if (!shot) {
    const double speed_x = long_vectors ? width / 50.0 : 3.0;
    const double speed_y = long_vectors ? height / 200.0 : 2.0;
    shot.reset(new Shot{{PanningTexture(width, height, speed_x, speed_y, 0),
                         PanningTexture(width, height, speed_x, speed_y, 1)}});
  }
  return *shot;
}

void BM_RenderThroughMain(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const bool high_quality = state.range(2) == 1;
  const bool long_vectors = state.range(3) == 1;
  const int threads = static_cast<int>(state.range(4));
  if (threads > 0) {
    setenv("TAVRIN_THREADS", std::to_string(threads).c_str(), 1);
  } else {
    unsetenv("TAVRIN_THREADS");
  }
  const Shot& shot = ShotFor(width, height, long_vectors);
  PluginModule module(TAVRIN_PLUGIN_PATH);
  if (!module.ok()) {
    std::fprintf(stderr, "%s\n", module.error().c_str());
    std::abort();
  }
  SimulatedHost host(module.entry());
  host.settings().time_step = kStep;
  host.settings().time_scale = 25;
  host.settings().quality = high_quality ? PF_Quality_HI : PF_Quality_LO;
  host.settings().current_time = kStep;
  host.motion_layer().SetSource([&shot](int32_t time) -> const HostFrame* {
    return time >= 0 && time <= 1 ? &shot.frames[time] : nullptr;
  });
  host.Setup();
  HostFrame input(width, height);
  input = shot.frames[1];
  HostFrame output(width, height);
  host.Render(input, output);  // grows the working buffers once
  const double cpu_before = ProcessCpuSeconds();
  const auto wall_before = std::chrono::steady_clock::now();
  for (auto _ : state) {
    host.ClearRecords();
    host.Render(input, output);
    benchmark::ClobberMemory();
  }
  const double cpu = ProcessCpuSeconds() - cpu_before;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
  state.counters["cores"] = wall > 0.0 ? cpu / wall : 0.0;
  host.Teardown();
  unsetenv("TAVRIN_THREADS");
  const int shown_threads = threads > 0 ? threads : HardwareThreadCount();
  state.SetLabel(std::string(high_quality ? "high" : "low") + (long_vectors ? ", pan" : ", drift") +
                 ", " + std::to_string(shown_threads) + " threads");
}

void RenderCases(benchmark::internal::Benchmark* bench) {
  for (const auto& size : {std::pair<int, int>{1920, 1080}, std::pair<int, int>{3840, 2160}})
    for (int quality : {1, 0})
      for (int long_vectors : {0, 1})
        for (int threads : {1, 2, 4, 8, 0})
          bench->Args({size.first, size.second, quality, long_vectors, threads});
}

BENCHMARK(BM_RenderThroughMain)->Apply(RenderCases)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
