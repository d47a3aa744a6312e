// PNG sequences of moving texture for the program's benchmarks, made once in a
// temporary folder and removed when the benchmarks end: 1920 x 1080 or
// 3840 x 2160, drifting slowly or panning fast. TAVRIN_BENCH_SHOTS names a folder
// to keep them in instead (made once, reused by later runs), for timing the
// program from outside on the same files.
#pragma once

#include <string>

#include "hostkit/host_frame.h"

constexpr int kShotWidth = 1920;
constexpr int kShotHeight = 1080;
constexpr int kShotFrames = 24;

enum class ShotSize { k1080p, k4k };
// Drift: (6, 3) pixels a frame; pan: 40 pixels a frame to the side.
enum class ShotMotion { kDrift, kPan };

struct ShotKind {
  ShotSize size = ShotSize::k1080p;
  ShotMotion motion = ShotMotion::kDrift;

  int width() const { return size == ShotSize::k1080p ? 1920 : 3840; }
  int height() const { return size == ShotSize::k1080p ? 1080 : 2160; }
  // Fewer 4K frames: each takes four times as long.
  int frames() const { return size == ShotSize::k1080p ? kShotFrames : kShotFrames / 2; }
  double dx() const { return motion == ShotMotion::kDrift ? 6.0 : 40.0; }
  double dy() const { return motion == ShotMotion::kDrift ? 3.0 : 0.0; }
  // "1080p-drift", "4k-pan", ...
  std::string name() const;
};

// Layered sines moving by (dx, dy) pixels a frame under some film grain, so the
// files compress like footage and the effect finds motion everywhere.
HostFrame MovingTexture(const ShotKind& kind, int index);
// The 1080p drift.
inline HostFrame MovingTexture(int index) { return MovingTexture(ShotKind{}, index); }

class PngShot {
 public:
  // The shot, written at the first call for its kind.
  static const PngShot& Get(const ShotKind& kind = ShotKind{});
  ~PngShot();

  PngShot(const PngShot&) = delete;
  PngShot& operator=(const PngShot&) = delete;

  // The frames, numbered from 0.
  std::string pattern() const { return folder_ + "/in/%04d.png"; }
  // A folder beside the shot for outputs.
  std::string scratch_folder() const { return folder_ + "/out"; }

 private:
  explicit PngShot(const ShotKind& kind);
  std::string folder_;
  bool keep_ = false;
};
