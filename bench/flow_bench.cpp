// Flow estimation speed on textured content moving by a sub-pixel diagonal step,
// plus the Gaussian blur that dominates it. The estimator and the frames are
// built outside the timed loop, as the host render keeps them across frames.
#include <benchmark/benchmark.h>

#include <cmath>

#include "flow/dis_flow.h"
#include "flow/flow_estimator.h"
#include "image/gaussian_blur.h"

namespace {

// Four waves of different directions and lengths, so brightness varies along both axes. Their
// amplitudes add up to 125 around 127.5, which keeps values within 2.5 to 252.5 without clamping.
float TextureAt(double x, double y) {
  return static_cast<float>(127.5 + 40.0 * std::sin(0.31 * x + 0.17 * y) +
                            35.0 * std::sin(0.23 * y - 0.11 * x + 1.0) +
                            30.0 * std::cos(0.41 * x + 0.29 * y + 2.0) +
                            20.0 * std::sin(0.53 * y + 0.07 * x));
}

// Samples the texture at (x - dx, y - dy), which moves the content by (+dx, +dy): with dx 1.5,
// column 10 holds what lies at 8.5. The formula is evaluated at the fractional position itself, so
// no interpolation softens the shift. The image must have one float channel, since x indexes the
// row directly.
void FillTexture(ZoImage& image, double dx, double dy) {
  for (int y = 0; y < image.height; ++y) {
    float* row = reinterpret_cast<float*>(image.PixelAddress(0, y));
    for (int x = 0; x < image.width; ++x) row[x] = TextureAt(x - dx, y - dy);
  }
}

void BM_ComputeFlow(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  ZoFlowEstimator estimator(width, height);
  ZoImage previous(width, height, 1, ZoFloat, 0);
  ZoImage current(width, height, 1, ZoFloat, 0);
  ZoImage flow(width, height, 2, ZoFloat, 0);
  FillTexture(previous, 0.0, 0.0);
  FillTexture(current, 1.5, -0.75);
  for (auto _ : state) {
    estimator.ComputeFlow(flow, current, previous);
    // Exposes the pointer; with the clobber after it, the compiler must treat the flow's pixels as
    // read and keep the writes.
    benchmark::DoNotOptimize(flow.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_ComputeFlow)->Args({480, 270})->Args({960, 540})->Unit(benchmark::kMillisecond);

// Three textured grey frames moving by a step, and two fields for the flows of
// the middle one against its neighbours.
struct FramesAround {
  FramesAround(int width, int height)
      : previous(width, height, 1, ZoFloat, 0), current(width, height, 1, ZoFloat, 0),
        next(width, height, 1, ZoFloat, 0), backward(width, height, 2, ZoFloat, 0),
        forward(width, height, 2, ZoFloat, 0) {
    FillTexture(previous, 0.0, 0.0);
    FillTexture(current, 1.5, -0.75);
    FillTexture(next, 3.0, -1.5);
  }
  ZoImage previous, current, next, backward, forward;
};

// The refined look's two flows of a frame, against the previous and the next
// frame: as two ComputeFlow calls (range 2 = 0) or one ComputeFlowPair (1).
void BM_FlowsAroundAFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const bool pair = state.range(2) != 0;
  ZoFlowEstimator estimator(width, height);
  FramesAround frames(width, height);
  ZoImage &previous = frames.previous, &current = frames.current, &next = frames.next;
  ZoImage &backward = frames.backward, &forward = frames.forward;
  for (auto _ : state) {
    if (pair) {
      estimator.ComputeFlowPair(backward, forward, current, previous, next);
    } else {
      estimator.ComputeFlow(backward, current, previous);
      estimator.ComputeFlow(forward, current, next);
    }
    benchmark::DoNotOptimize(forward.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * width * height);
  state.SetLabel(pair ? "one pair" : "two flows");
}
BENCHMARK(BM_FlowsAroundAFrame)->Args({960, 540, 0})->Args({960, 540, 1})
    ->Unit(benchmark::kMillisecond);

// The refined look's own flow, dense inverse search, on the same frames: the
// pair of flows of a frame (range 2 = 1) or one flow (0). Compare with
// BM_FlowsAroundAFrame/960/540/1 and BM_ComputeFlow/960/540; run with
// TAVRIN_THREADS=1 for one thread.
void BM_DisFlow(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const bool pair = state.range(2) != 0;
  DisFlowEstimator estimator(width, height);
  FramesAround frames(width, height);
  ZoImage &previous = frames.previous, &current = frames.current, &next = frames.next;
  ZoImage &backward = frames.backward, &forward = frames.forward;
  for (auto _ : state) {
    if (pair) {
      estimator.ComputeFlowPair(backward, forward, current, previous, next);
    } else {
      estimator.ComputeFlow(backward, current, previous);
    }
    benchmark::DoNotOptimize(backward.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * width * height);
  state.SetLabel(pair ? "one pair" : "one flow");
}
BENCHMARK(BM_DisFlow)->Args({960, 540, 0})->Args({960, 540, 1})->Unit(benchmark::kMillisecond);

void BM_GaussianBlur(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const float radius = static_cast<float>(state.range(1));
  ZoImage image(480, 270, channels, ZoFloat, 0);
  for (int y = 0; y < image.height; ++y) {
    float* row = reinterpret_cast<float*>(image.PixelAddress(0, y));
    // Channels are interleaved, so i counts floats, not pixels: with 2 channels, pixel 10 takes
    // the texture at 20 and 21.
    for (int i = 0; i < image.width * channels; ++i) row[i] = TextureAt(i, y);
  }
  for (auto _ : state) {
    // Nothing refills the image between iterations; only the first one is sure to start from the
    // plain texture.
    GaussianBlur(image, radius);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GaussianBlur)->Args({2, 7})->Args({3, 7})->Args({2, 5})->Unit(benchmark::kMillisecond);

}  // namespace
