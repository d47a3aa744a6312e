// A one-line progress display on standard error: frames done of the total (the
// bar also moves with the current frame's progress as the effect reports it),
// frames per second and the time left. Shown only when standard error is a
// terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// "1:05" or "2:00:00"; "--:--" for a time that is no time or too long.
std::string ClockText(double seconds);

class ProgressBar {
 public:
  // `total` frames when known. `enabled` false draws nothing at all.
  ProgressBar(std::optional<int64_t> total, bool enabled);

  // Whether a bar belongs on this standard error (a terminal) given --quiet.
  static bool WantedOnStandardError(bool quiet);

  // The effect's progress within the current frame.
  void FrameProgress(int32_t current, int32_t total);
  // One more frame done.
  void FrameDone();
  // Clears the line (call before printing anything else or at the end).
  void Clear();

  // The text of the bar, for a state given explicitly (also what tests check).
  static std::string Format(int64_t done, std::optional<int64_t> total, double frame_fraction,
                            double frames_per_second, int width);

 private:
  void Draw(bool force);

  std::optional<int64_t> total_;
  bool enabled_;
  int64_t done_ = 0;
  double frame_fraction_ = 0.0;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_draw_;
  bool drawn_ = false;
};
