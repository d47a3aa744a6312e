// ZoFlowMotionBlur on a 1080p frame with a flow field of realistic vectors (2 to
// 15 frame pixels long, direction and length varying smoothly over the frame),
// at half flow size (high quality) and quarter size (low quality); the classic
// blur (fast and reference) and the refined look's midpoint blur.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "blur/flow_motion_blur.h"
#include "blur/midpoint_blur.h"
#include "blur/motion_blur_reference.h"
#include "effect/frame_plan.h"
#include "image/zo_image.h"

namespace {

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;

std::unique_ptr<ZoImage> MakeNoisyFrame() {
  auto frame = std::make_unique<ZoImage>(kFrameWidth, kFrameHeight, 4, ZoUInt8, 0);
  std::mt19937 generator(1);
  for (int y = 0; y < kFrameHeight; ++y) {
    uint8_t* p = frame->PixelAddress(0, y);
    for (int i = 0; i < kFrameWidth * 4; ++i) p[i] = static_cast<uint8_t>(generator());
  }
  return frame;
}

// Flow vectors in flow pixels whose frame length is 2 to 15 pixels.
std::unique_ptr<ZoImage> MakeSmoothFlow(int reduction) {
  const int width = kFrameWidth / reduction;
  const int height = kFrameHeight / reduction;
  auto flow = std::make_unique<ZoImage>(width, height, 2, ZoFloat, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double fx = double(x) / width;
      const double fy = double(y) / height;
      const double length = 2.0 + 13.0 * (0.5 + 0.5 * std::sin(9.0 * fx + 4.0 * fy));
      const double angle = 6.0 * fx - 5.0 * fy;
      const float uv[2] = {static_cast<float>(length * std::cos(angle) / reduction),
                           static_cast<float>(length * std::sin(angle) / reduction)};
      std::memcpy(flow->PixelAddress(x, y), uv, sizeof uv);
    }
  }
  return flow;
}

template <void (*Blur)(ZoImage&, const ZoImage&, const ZoImage&, float, int)>
void BlurFrame(benchmark::State& state) {
  const int high_quality = static_cast<int>(state.range(0));
  const auto source = MakeNoisyFrame();
  const auto flow = MakeSmoothFlow(PlanFrame(kFrameWidth, kFrameHeight, high_quality, false).reduction);
  ZoImage output(kFrameWidth, kFrameHeight, 4, ZoUInt8, 0);
  for (auto _ : state) {
    Blur(output, *source, *flow, 1.0f, high_quality);
    benchmark::DoNotOptimize(output.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrameWidth * kFrameHeight);
  state.SetLabel(high_quality ? "high quality, 960x540 flow" : "low quality, 480x270 flow");
}

BENCHMARK(BlurFrame<ZoFlowMotionBlur>)->Name("FlowMotionBlur1080p")->Arg(1)->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BlurFrame<ZoFlowMotionBlurReference>)->Name("FlowMotionBlurReference1080p")->Arg(1)
    ->Arg(0)->Unit(benchmark::kMillisecond);
// The refined look's blur: as many samples as the classic one, at the midpoints.
BENCHMARK(BlurFrame<ZoMidpointMotionBlur>)->Name("MidpointMotionBlur1080p")->Arg(1)->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BlurFrame<ZoMidpointMotionBlurReference>)->Name("MidpointMotionBlurReference1080p")
    ->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
