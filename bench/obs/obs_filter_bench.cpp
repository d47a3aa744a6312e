// The OBS filter's cost a frame, as OBS's video thread sees it: an I420 frame
// (OBS's media and camera format) copied to the filter's worker, which
// converts it to host pixels, blurs it and converts it back, and copied back;
// classic look, low quality, the core on 8 threads, against OBS's frame at
// 60 fps (16.7 ms).
//   BM_ObsFilterCost: the whole work of a frame, waited for however long it takes
//                     (cpu_ms_a_frame: every thread's CPU time a frame).
//   BM_ObsBlurOnly:   the blur alone, the frames already in host pixels.
//   BM_ObsConversions: the conversion to host pixels (0) or back (1) alone, the way
//                     back of the frame's own blur (about half its pixels changed,
//                     in hundreds of runs a row): the plain reference (0), the fast
//                     path on 1 or 8 threads.
//   BM_ObsFilterLive: a minute of frames at 60 fps with the filter's own deadline
//                     (kBlurShareOfFrame of the frame); `passed_through` counts
//                     the frames not ready in time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "effect/core_threads.h"
#include "obs/frame_budget.h"
#include "obs/frame_planes.h"
#include "obs/live_blur.h"
#include "obs/pixel_conversion.h"
#include "obs/plain_pixel_conversion.h"
#include "tests/support/bt709_limited.h"

namespace {

constexpr int kShotFrames = 16;
constexpr int kCoreThreads = 8;
constexpr int kMinuteAt60 = 3600;

// One I420 frame's bytes: layered sines moving 5 pixels right a frame.
struct I420Frame {
  std::vector<uint8_t> planes[3];
  int width, height;

  I420Frame(int w, int h, int t) : width(w), height(h) {
    planes[0].resize(static_cast<size_t>(w) * h);
    planes[1].assign(static_cast<size_t>(w / 2) * (h / 2), 128);
    planes[2].assign(static_cast<size_t>(w / 2) * (h / 2), 128);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double u = x - 5.0 * t, v = y;
        const double grey = 127.5 + 45.0 * std::sin(0.017 * u + 0.01 * v) +
                            35.0 * std::sin(0.037 * v - 0.013 * u + 1.0);
        planes[0][static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(16 + grey * 219 / 255);
        if (x % 2 == 0 && y % 2 == 0)
          planes[1][static_cast<size_t>(y / 2) * (w / 2) + x / 2] = static_cast<uint8_t>(96 + grey / 4);
      }
  }

  FramePlanes Describe() {
    FramePlanes described;
    described.layout = FrameLayout::kI420;
    described.width = width;
    described.height = height;
    for (int p = 0; p < 3; ++p) {
      described.data[p] = planes[p].data();
      described.linesize[p] = static_cast<uint32_t>(p == 0 ? width : width / 2);
    }
    described.yuv = Bt709Limited();
    return described;
  }
};

// The process's CPU time, every thread's, in milliseconds.
double ProcessCpuMs() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

void RunFilter(benchmark::State& state, bool live) {
  SetCoreThreadCount(kCoreThreads);
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  std::vector<I420Frame> shot;
  for (int t = 0; t < kShotFrames; ++t) shot.emplace_back(width, height, t);
  LiveBlur blur;
  const double cpu_at_start = ProcessCpuMs();
  const auto budget = BlurBudget(60, 1);
  int64_t frame = 0, passed_through = 0, blurred = 0;
  std::vector<std::shared_ptr<PlanesFrame>> frames;
  for (auto _ : state) {
    I420Frame& source = shot[frame % kShotFrames];
    FramePlanes planes = source.Describe();
    const auto entry = LiveBlur::Clock::now();
    // As the filter does: OBS's thread copies the frame in and out, the
    // worker converts and blurs.
    std::shared_ptr<PlanesFrame> own;
    for (auto& f : frames)
      if (f.use_count() == 1) own = f;
    if (own == nullptr) own = frames.emplace_back(new PlanesFrame(width, height));
    own->planes.CopyFrom(planes);
    const auto deadline = live ? entry + budget : entry + std::chrono::hours(1);
    const LiveOutcome outcome = blur.Process(own, frame > 0, deadline);
    if (outcome == LiveOutcome::kBlurred) {
      own->planes.CopyInto(planes);
      ++blurred;
    }
    if (outcome == LiveOutcome::kLate || outcome == LiveOutcome::kBusy) ++passed_through;
    ++frame;
    if (live) {
      // OBS hands the next frame a frame's interval after this one came.
      state.PauseTiming();
      std::this_thread::sleep_until(entry + std::chrono::microseconds(16667));
      state.ResumeTiming();
    }
  }
  state.counters["blurred"] = static_cast<double>(blurred);
  state.counters["passed_through"] = static_cast<double>(passed_through);
  state.counters["cpu_ms_a_frame"] = (ProcessCpuMs() - cpu_at_start) / static_cast<double>(frame);
  state.counters["budget_ms"] = std::chrono::duration<double, std::milli>(budget).count();
}

void BM_ObsFilterCost(benchmark::State& state) { RunFilter(state, false); }
void BM_ObsFilterLive(benchmark::State& state) { RunFilter(state, true); }

// The blur alone, on frames already in host pixels: what the worker does
// between the conversions.
void BM_ObsBlurOnly(benchmark::State& state) {
  SetCoreThreadCount(kCoreThreads);
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  std::vector<std::shared_ptr<const ZoImage>> shot;
  for (int t = 0; t < kShotFrames; ++t) {
    I420Frame source(width, height, t);
    std::shared_ptr<ZoImage> pixels(new ZoImage(width, height, 4, ZoUInt8, 0));
    PlanesToHost(source.Describe(), *pixels);
    shot.push_back(pixels);
  }
  LiveBlur blur;
  const double cpu_at_start = ProcessCpuMs();
  int64_t frame = 0;
  for (auto _ : state) {
    blur.Process(shot[frame % kShotFrames], frame > 0, LiveBlur::Clock::now() + std::chrono::hours(1));
    ++frame;
  }
  state.counters["cpu_ms_a_frame"] = (ProcessCpuMs() - cpu_at_start) / static_cast<double>(frame);
}

// The two conversions at the filter's edge alone, on a moved frame, on the
// core's threads (range 3), or (range 3 of 0) their plain reference.
void BM_ObsConversions(benchmark::State& state) {
  const bool plain = state.range(3) == 0;
  SetCoreThreadCount(plain ? 1 : static_cast<int>(state.range(3)));
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  I420Frame source(width, height, 0), moved(width, height, 1);
  FramePlanes planes = source.Describe(), moved_planes = moved.Describe();
  std::shared_ptr<ZoImage> first(new ZoImage(width, height, 4, ZoUInt8, 0));
  std::shared_ptr<ZoImage> own(new ZoImage(width, height, 4, ZoUInt8, 0));
  PlanesToHost(planes, *first);
  PlanesToHost(moved_planes, *own);
  // The moved frame blurred against the one before, as the filter blurs it.
  LiveBlur blur;
  blur.Process(first, false, LiveBlur::Clock::now() + std::chrono::hours(1));
  blur.Process(own, true, LiveBlur::Clock::now() + std::chrono::hours(1));
  const ZoImage& blurred = blur.Output();
  const bool in = state.range(2) == 0;
  for (auto _ : state) {
    if (in) {
      plain ? PlainPlanesToHost(planes, *first) : PlanesToHost(planes, *first);
    } else {
      plain ? PlainHostToPlanes(blurred, *own, moved_planes)
            : HostToPlanes(blurred, *own, moved_planes);
    }
  }
}

}  // namespace

BENCHMARK(BM_ObsFilterCost)->Args({1280, 720})->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_ObsBlurOnly)->Args({1280, 720})->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_ObsConversions)->ArgsProduct({{1920}, {1080}, {0, 1}, {0, 1, kCoreThreads}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ObsFilterLive)->Args({1280, 720})->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kMinuteAt60);
