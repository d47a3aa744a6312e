// A 1920 x 1080 render through the loaded module's `main`, as a host drives it:
// a full frame (flow and blur), and the re-render after a change of "Amount of
// Blur" alone, which reuses the flow, so the blur's share is timed apart and the
// flow's is the difference.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/layered_sines.h"
#include "harness/simulated_host.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int32_t kStep = 1;

// Layered sines moving diagonally by a few pixels a frame, with some rotation-like
// shear so that vectors vary across the frame.
HostFrame MovingTexture(int frame_index) {
  HostFrame frame(kWidth, kHeight);
  const double t = frame_index;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double u = x - 6.0 * t - 0.002 * t * y;
      const double v = y - 3.0 * t + 0.002 * t * x;
      frame.at(x, y) = ColouredGrey(static_cast<uint8_t>(LayeredSines(u, v)));
    }
  }
  return frame;
}

struct RenderRig {
  explicit RenderRig(int32_t quality) : module(TAVRIN_PLUGIN_PATH), frames{MovingTexture(0), MovingTexture(1)} {
    if (!module.ok()) {
      std::fprintf(stderr, "%s\n", module.error().c_str());
      std::abort();
    }
    host = std::make_unique<SimulatedHost>(module.entry());
    host->settings().time_step = kStep;
    host->settings().time_scale = 25;
    host->settings().quality = quality;
    host->motion_layer().SetSource(
        [this](int32_t time) -> const HostFrame* { return time >= 0 && time <= 1 ? &frames[time] : nullptr; });
    host->Setup();
  }
  ~RenderRig() { host->Teardown(); }

  PluginModule module;
  HostFrame frames[2];
  HostFrame output{kWidth, kHeight};
  std::unique_ptr<SimulatedHost> host;
};

int32_t QualityOf(const benchmark::State& state) {
  return state.range(0) == 1 ? PF_Quality_HI : PF_Quality_LO;
}

// Flow and blur: every iteration renders frame 1 against frame 0 anew.
void BM_RenderFrame(benchmark::State& state) {
  RenderRig rig(QualityOf(state));
  rig.host->settings().current_time = kStep;
  for (auto _ : state) {
    rig.host->ClearRecords();
    rig.host->Render(rig.frames[1], rig.output);
    benchmark::ClobberMemory();
  }
  state.SetLabel(state.range(0) == 1 ? "high" : "low");
}

// The blur alone: the host reports a change of the amount (to the same value)
// before each render, so the flow is reused.
void BM_RenderBlurOnly(benchmark::State& state) {
  RenderRig rig(QualityOf(state));
  rig.host->settings().current_time = kStep;
  rig.host->Render(rig.frames[1], rig.output);
  for (auto _ : state) {
    state.PauseTiming();
    rig.host->ClearRecords();
    rig.host->Send(PF_Cmd_USER_CHANGED_PARAM);
    state.ResumeTiming();
    rig.host->Render(rig.frames[1], rig.output);
    benchmark::ClobberMemory();
  }
  state.SetLabel(state.range(0) == 1 ? "high" : "low");
}

BENCHMARK(BM_RenderFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderBlurOnly)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
