// Writing a 1920 x 1080 PNG sequence with tavrin-blur's sequence writer, frames
// encoded on 1 to 6 threads at once: wall time per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/media/sequence_writer.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 12;

// Smooth texture with some noise: compresses like footage, not like a flat card.
HostFrame TexturedFrame(int seed) {
  HostFrame frame(kWidth, kHeight);
  // Each seed starts its own noise sequence, so the frames differ in grain as well as in the
  // wave's position.
  uint32_t noise = 12345u + static_cast<uint32_t>(seed);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      // The unsigned arithmetic wraps, and the state carries on from pixel to pixel, so a seed
      // gives the same frame only while the pixels are visited in this order.
      noise = noise * 1664525u + 1013904223u;
      const int wave = static_cast<int>(90.0 * std::sin((x + seed * 7) * 0.02) * std::cos(y * 0.03));
      const int grain = static_cast<int>(noise >> 29);
      // The top three noise bits give a grain of 0 to 7 and the wave stays within 90 of zero, so
      // red spans at most 38 to 225 and blue 50 to 237: no cast to a byte wraps.
      frame.at(x, y) = PF_Pixel{255, static_cast<uint8_t>(128 + wave + grain),
                                static_cast<uint8_t>(100 + wave / 2 + grain),
                                static_cast<uint8_t>(140 - wave + grain)};
    }
  }
  return frame;
}

void BM_PngSequence1080p(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  std::vector<HostFrame> frames;
  for (int i = 0; i < 3; ++i) frames.push_back(TexturedFrame(i));
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char name[] = "/tmp/tavrin-bench-XXXXXX";
  if (mkdtemp(name) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::string pattern = std::string(name) + "/%04d.png";
  for (auto _ : state) {
    ImageSequenceWriter writer(pattern, kWidth, kHeight, 0, threads);
    for (int i = 0; i < kFrames; ++i) writer.WriteFrame(frames[i % frames.size()], i);
    // Inside the timed loop, so finishing the sequence counts towards the time per frame.
    writer.Finish();
  }
  std::filesystem::remove_all(name);
  state.counters["frames_per_second"] =
      benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PngSequence1080p)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
