#include "mlt/source_position.h"

#include <cmath>

namespace {

bool IsRate(double fps) { return std::isfinite(fps) && fps > 0.0; }

// A chain time that falls on a source frame's start within this part of a frame
// counts as at it, against the rounding of the two rates' division.
constexpr double kFrameStartTolerance = 1e-6;

}  // namespace

int64_t SourcePositionOf(int64_t position, double chain_fps, double source_fps) {
  if (chain_fps == source_fps || !IsRate(chain_fps) || !IsRate(source_fps)) return position;
  const double source_frames = static_cast<double>(position) * source_fps / chain_fps;
  return static_cast<int64_t>(std::floor(source_frames + kFrameStartTolerance));
}

int64_t SourceLengthOf(int64_t chain_length, double chain_fps, double source_fps) {
  if (chain_fps == source_fps || !IsRate(chain_fps) || !IsRate(source_fps)) return chain_length;
  const double source_frames = static_cast<double>(chain_length) * source_fps / chain_fps;
  return static_cast<int64_t>(std::ceil(source_frames - kFrameStartTolerance));
}
