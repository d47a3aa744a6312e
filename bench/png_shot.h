// A 1920 x 1080 PNG sequence of moving texture for the program's benchmarks, made
// once in a temporary folder and removed when the benchmarks end.
#pragma once

#include <string>

#include "hostkit/host_frame.h"

constexpr int kShotWidth = 1920;
constexpr int kShotHeight = 1080;
constexpr int kShotFrames = 24;

// Layered sines drifting by (6, 3) pixels a frame under some film grain, so the
// files compress like footage and the effect finds motion everywhere.
HostFrame MovingTexture(int index);

class PngShot {
 public:
  // The shot, written at the first call.
  static const PngShot& Get();
  ~PngShot();

  PngShot(const PngShot&) = delete;
  PngShot& operator=(const PngShot&) = delete;

  // The frames, numbered from 0.
  std::string pattern() const { return folder_ + "/in/%04d.png"; }
  // A folder beside the shot for outputs.
  std::string scratch_folder() const { return folder_ + "/out"; }

 private:
  PngShot();
  std::string folder_;
};
