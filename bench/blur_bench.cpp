// ZoFlowMotionBlur on one thread (the pool is not started), so that the cost of
// the blur itself is timed apart from the machine's load and the other stages:
// - a 1080p frame with a flow field of realistic vectors (2 to 15 frame pixels
//   long, direction and length varying smoothly over the frame), fast and
//   reference paths, of the classic blur and of the refined look's midpoint blur;
// - the shots of the render benchmarks as even flow fields: a slow drift (3 by 2
//   pixels a frame) and a fast pan (40 by 5 pixels), at 1080p and at 4K.
// Flows are at half size (high quality) and quarter size (low quality).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "blur/flow_motion_blur.h"
#include "blur/midpoint_blur.h"
#include "blur/midpoint_blur_deep.h"
#include "blur/motion_blur_reference.h"
#include "effect/frame_plan.h"
#include "effect/linear_light.h"
#include "image/zo_image.h"

namespace {

std::unique_ptr<ZoImage> MakeNoisyFrame(int width, int height) {
  auto frame = std::make_unique<ZoImage>(width, height, 4, ZoUInt8, 0);
  std::mt19937 generator(1);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = frame->PixelAddress(0, y);
    for (int i = 0; i < width * 4; ++i) p[i] = static_cast<uint8_t>(generator());
  }
  return frame;
}

// A flow at 1 / reduction of the frame size; vector_at(fx, fy) gives the frame
// vector at the fraction (fx, fy) of the way across.
template <class VectorAt>
std::unique_ptr<ZoImage> MakeFlow(int frame_width, int frame_height, int reduction,
                                  const VectorAt& vector_at) {
  const int width = frame_width / reduction;
  const int height = frame_height / reduction;
  auto flow = std::make_unique<ZoImage>(width, height, 2, ZoFloat, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double u, v;
      vector_at(double(x) / width, double(y) / height, &u, &v);
      const float uv[2] = {static_cast<float>(u / reduction), static_cast<float>(v / reduction)};
      std::memcpy(flow->PixelAddress(x, y), uv, sizeof uv);
    }
  }
  return flow;
}

// Vectors whose frame length is 2 to 15 pixels.
void SmoothVector(double fx, double fy, double* u, double* v) {
  const double length = 2.0 + 13.0 * (0.5 + 0.5 * std::sin(9.0 * fx + 4.0 * fy));
  const double angle = 6.0 * fx - 5.0 * fy;
  *u = length * std::cos(angle);
  *v = length * std::sin(angle);
}

int ReductionFor(int width, int height, int high_quality) {
  return PlanFrame(width, height, high_quality, false).reduction;
}

void TimeBlur(benchmark::State& state, void (*blur)(ZoImage&, const ZoImage&, const ZoImage&,
                                                    float, int),
              const ZoImage& source, const ZoImage& flow, int high_quality) {
  ZoImage output(source.width, source.height, 4, ZoUInt8, 0);
  for (auto _ : state) {
    blur(output, source, flow, 1.0f, high_quality);
    benchmark::DoNotOptimize(output.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * source.width * source.height);
}

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;

template <void (*Blur)(ZoImage&, const ZoImage&, const ZoImage&, float, int)>
void BlurFrame(benchmark::State& state) {
  const int high_quality = static_cast<int>(state.range(0));
  const auto source = MakeNoisyFrame(kFrameWidth, kFrameHeight);
  const auto flow = MakeFlow(kFrameWidth, kFrameHeight,
                             ReductionFor(kFrameWidth, kFrameHeight, high_quality), SmoothVector);
  TimeBlur(state, Blur, *source, *flow, high_quality);
  state.SetLabel(high_quality ? "high quality, 960x540 flow" : "low quality, 480x270 flow");
}

// The midpoint blurs without neighbour frames, as BlurFrame's signature takes them.
void MidpointBlur(ZoImage& output, const ZoImage& source, const ZoImage& flow, float amount,
                  int high_quality) {
  ZoMidpointMotionBlur(output, source, flow, amount, high_quality);
}
void MidpointBlurReference(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                           float amount, int high_quality) {
  ZoMidpointMotionBlurReference(output, source, flow, amount, high_quality);
}

BENCHMARK(BlurFrame<ZoFlowMotionBlur>)->Name("FlowMotionBlur1080p")->Arg(1)->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BlurFrame<ZoFlowMotionBlurReference>)->Name("FlowMotionBlurReference1080p")->Arg(1)
    ->Arg(0)->Unit(benchmark::kMillisecond);
// The refined look's blur: as many samples as the classic one, at the midpoints.
BENCHMARK(BlurFrame<MidpointBlur>)->Name("MidpointMotionBlur1080p")->Arg(1)->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BlurFrame<MidpointBlurReference>)->Name("MidpointMotionBlurReference1080p")
    ->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The deep midpoint blur on the same frame as floats (its bytes / 255), and the
// conversions of linear light around it (sRGB decoded and premultiplied, then
// back), each on one thread.
std::unique_ptr<ZoImage> DeepCopyOf(const ZoImage& frame) {
  auto deep = std::make_unique<ZoImage>(frame.width, frame.height, 4, ZoFloat, 0);
  for (int y = 0; y < frame.height; ++y) {
    const uint8_t* in = frame.PixelAddress(0, y);
    float* out = reinterpret_cast<float*>(deep->PixelAddress(0, y));
    for (int i = 0; i < frame.width * 4; ++i) out[i] = static_cast<float>(in[i]) / 255.0f;
  }
  return deep;
}

template <void (*Blur)(ZoImage&, const ZoImage&, const ZoImage&, float, int)>
void BlurDeepFrame(benchmark::State& state) {
  const int high_quality = static_cast<int>(state.range(0));
  const auto source = DeepCopyOf(*MakeNoisyFrame(kFrameWidth, kFrameHeight));
  const auto flow = MakeFlow(kFrameWidth, kFrameHeight,
                             ReductionFor(kFrameWidth, kFrameHeight, high_quality), SmoothVector);
  ZoImage output(kFrameWidth, kFrameHeight, 4, ZoFloat, 0);
  for (auto _ : state) {
    Blur(output, *source, *flow, 1.0f, high_quality);
    benchmark::DoNotOptimize(output.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrameWidth * kFrameHeight);
  state.SetLabel(high_quality ? "high quality, 960x540 flow" : "low quality, 480x270 flow");
}

// The deep midpoint blurs without neighbour frames, as BlurDeepFrame takes them.
void MidpointBlurDeep(ZoImage& output, const ZoImage& source, const ZoImage& flow, float amount,
                      int high_quality) {
  ZoMidpointMotionBlurDeep(output, source, flow, amount, high_quality);
}
void MidpointBlurDeepReference(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                               float amount, int high_quality) {
  ZoMidpointMotionBlurDeepReference(output, source, flow, amount, high_quality);
}

BENCHMARK(BlurDeepFrame<MidpointBlurDeep>)->Name("MidpointMotionBlurDeep1080p")->Arg(1)
    ->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BlurDeepFrame<MidpointBlurDeepReference>)
    ->Name("MidpointMotionBlurDeepReference1080p")->Arg(1)->Arg(0)
    ->Unit(benchmark::kMillisecond);

void LinearLightRoundTrip(benchmark::State& state) {
  const auto frame = DeepCopyOf(*MakeNoisyFrame(kFrameWidth, kFrameHeight));
  for (auto _ : state) {
    ToLinearPremultiplied(*frame, Transfer::kSrgb);
    FromLinearPremultiplied(*frame, Transfer::kSrgb);
    benchmark::DoNotOptimize(frame->data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrameWidth * kFrameHeight);
}

BENCHMARK(LinearLightRoundTrip)->Name("LinearLightRoundTrip1080p")->Unit(benchmark::kMillisecond);

// Arguments: width, height, quality (1 high, 0 low), pan (1) or drift (0).
void BlurShot(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int high_quality = static_cast<int>(state.range(2));
  const bool pan = state.range(3) == 1;
  const double speed_x = pan ? 40.0 : 3.0;
  const double speed_y = pan ? 5.0 : 2.0;
  const auto source = MakeNoisyFrame(width, height);
  const auto flow = MakeFlow(width, height, ReductionFor(width, height, high_quality),
                             [&](double, double, double* u, double* v) {
                               *u = speed_x;
                               *v = speed_y;
                             });
  TimeBlur(state, ZoFlowMotionBlur, *source, *flow, high_quality);
  state.SetLabel(std::string(high_quality ? "high" : "low") + (pan ? ", 40 px pan" : ", drift"));
}

void ShotCases(benchmark::internal::Benchmark* bench) {
  for (const auto& size : {std::pair<int, int>{1920, 1080}, std::pair<int, int>{3840, 2160}})
    for (int quality : {1, 0})
      for (int pan : {0, 1}) bench->Args({size.first, size.second, quality, pan});
}

BENCHMARK(BlurShot)->Apply(ShotCases)->Unit(benchmark::kMillisecond);

}  // namespace
