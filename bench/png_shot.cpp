/*
 * Draws frames of moving, grainy texture and keeps them on disk as numbered PNGs for one process
 * or for later ones. Get builds a shot on first request, and its constructor picks the folder,
 * then feeds MovingTexture's frames to the sequence writer. The static map in Get destroys the
 * shots at normal exit, which triggers the clean-up.
 */
#include "bench/png_shot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "bench/layered_sines.h"
#include "cli/media/sequence_writer.h"
#include "cli/output/sequence_pattern.h"

std::string ShotKind::name() const {
  return std::string(size == ShotSize::k1080p ? "1080p" : "4k") +
         (motion == ShotMotion::kDrift ? "-drift" : "-pan");
}

HostFrame MovingTexture(const ShotKind& kind, int index) {
  HostFrame frame(kind.width(), kind.height());
  // Seeded by index alone, so a frame comes out the same whatever was drawn before it; the
  // xorshift below would stay at zero if seeded with zero.
  uint32_t noise = 2463534242u + static_cast<uint32_t>(index) * 7919u;
  for (int32_t y = 0; y < kind.height(); ++y) {
    for (int32_t x = 0; x < kind.width(); ++x) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      const double u = x - kind.dx() * index;
      const double v = y - kind.dy() * index;
      // The top three bits, 0 to 7, give grain of -4 to 3.
      const int grain = static_cast<int>(noise >> 29) - 4;
      const int grey = std::clamp(static_cast<int>(LayeredSines(u, v)) + grain, 0, 255);
      frame.at(x, y) = ColouredGrey(static_cast<uint8_t>(grey));
    }
  }
  return frame;
}

const PngShot& PngShot::Get(const ShotKind& kind) {
  static std::map<std::string, std::unique_ptr<PngShot>> shots;
  std::unique_ptr<PngShot>& shot = shots[kind.name()];
  if (!shot) shot.reset(new PngShot(kind));
  return *shot;
}

PngShot::PngShot(const ShotKind& kind) {
  const char* kept = std::getenv("TAVRIN_BENCH_SHOTS");
  if (kept != nullptr && *kept != '\0') {
    keep_ = true;
    folder_ = std::string(kept) + "/" + kind.name();
  } else {
    // A writable array, since mkdtemp replaces the X's in place.
    char name[] = "/tmp/tavrin-bench-shot-XXXXXX";
    if (mkdtemp(name) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    folder_ = name;
  }
  std::filesystem::create_directories(folder_ + "/in");
  const SequencePattern pattern = *ParseSequencePattern(this->pattern());
  // The last frame (0023.png at 1080p) stands for the whole set, so a kept shot isn't redrawn when
  // the texture changes.
  if (keep_ && std::filesystem::exists(FrameFileName(pattern, kind.frames() - 1))) return;
  ImageSequenceWriter writer(this->pattern(), kind.width(), kind.height(), 0,
                             static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  for (int i = 0; i < kind.frames(); ++i) writer.WriteFrame(MovingTexture(kind, i), i);
  writer.Finish();
}

PngShot::~PngShot() {
  // Taking an error code keeps remove_all from throwing filesystem errors out of the destructor.
  std::error_code ignored;
  if (keep_) {
    std::filesystem::remove_all(scratch_folder(), ignored);
  } else {
    std::filesystem::remove_all(folder_, ignored);
  }
}
