// Reading a 1920 x 1080 PNG sequence into host frames with tavrin-blur's reader
// on 1 to 8 threads: the decoding of several frames at once and the conversion
// into host pixels, frames per second; with the own PNG reader (own:1) and with
// FFmpeg's decoder alone (own:0).
#include <benchmark/benchmark.h>

#include "bench/png_shot.h"
#include "cli/media/scaler_picture.h"
#include "cli/media/video_reader.h"

namespace {

void BM_ReadPngSequence1080p(benchmark::State& state) {
  const PngShot& shot = PngShot::Get();
  const int threads = static_cast<int>(state.range(0));
  const bool own_reader = state.range(1) != 0;
  HostFrame frame(kShotWidth, kShotHeight, ScalerRowBytes(kShotWidth));
  for (auto _ : state) {
    VideoReader reader(shot.pattern(), ReaderOptions{FrameRate{25, 1}, 0, threads, own_reader});
    int frames = 0;
    while (reader.ReadFrame(&frame)) ++frames;
    if (frames != kShotFrames) state.SkipWithError("the reader lost frames");
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(kShotFrames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadPngSequence1080p)
    ->ArgNames({"threads", "own"})
    ->ArgsProduct({{1, 2, 4, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
