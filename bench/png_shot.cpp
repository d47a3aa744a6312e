#include "bench/png_shot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/layered_sines.h"
#include "cli/media/sequence_writer.h"

HostFrame MovingTexture(int index) {
  HostFrame frame(kShotWidth, kShotHeight);
  uint32_t noise = 2463534242u + static_cast<uint32_t>(index) * 7919u;
  for (int32_t y = 0; y < kShotHeight; ++y) {
    for (int32_t x = 0; x < kShotWidth; ++x) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      const double u = x - 6.0 * index;
      const double v = y - 3.0 * index;
      const int grain = static_cast<int>(noise >> 29) - 4;
      const int grey = std::clamp(static_cast<int>(LayeredSines(u, v)) + grain, 0, 255);
      frame.at(x, y) = ColouredGrey(static_cast<uint8_t>(grey));
    }
  }
  return frame;
}

const PngShot& PngShot::Get() {
  static const PngShot shot;
  return shot;
}

PngShot::PngShot() {
  char name[] = "/tmp/tavrin-bench-shot-XXXXXX";
  if (mkdtemp(name) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  folder_ = name;
  std::filesystem::create_directory(folder_ + "/in");
  ImageSequenceWriter writer(pattern(), kShotWidth, kShotHeight, 0,
                             ImageSequenceWriter::kMaxFramesInFlight);
  for (int i = 0; i < kShotFrames; ++i) writer.WriteFrame(MovingTexture(i), i);
  writer.Finish();
}

PngShot::~PngShot() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}
