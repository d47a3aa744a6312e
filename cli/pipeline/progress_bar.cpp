/*
 * Keeps a one-line frame counter on standard error that overwrites itself. FrameProgress and
 * FrameDone update the counters and both go through Draw, which works out the average speed since
 * construction, has Format build the text and prints it over the old line. Format depends on its
 * arguments alone. Clear erases the line and lets the next draw through at once.
 */
#include "cli/pipeline/progress_bar.h"

#include <unistd.h>

#include <cmath>

namespace {

constexpr int kBarWidth = 24;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// NaN counts as 0.
double Clamp01(double v) { return !(v > 0.0) ? 0.0 : (v > 1.0 ? 1.0 : v); }

}  // namespace

std::string ClockText(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0.0 || seconds > 360000.0) return "--:--";
  // Rounded before the split into units, so 59.6 becomes 60 and shows as 1:00, not 0:60.
  const long long whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

ProgressBar::ProgressBar(std::optional<int64_t> total, bool enabled)
    : total_(total), enabled_(enabled), started_(std::chrono::steady_clock::now()) {}

bool ProgressBar::WantedOnStandardError(bool quiet) { return !quiet && isatty(STDERR_FILENO); }

void ProgressBar::FrameProgress(int32_t current, int32_t total) {
  frame_fraction_ = total > 0 ? Clamp01(static_cast<double>(current) / total) : 0.0;
  Draw(false);
}

void ProgressBar::FrameDone() {
  ++done_;
  // The finished frame is now in done_; keeping its fraction would count it twice.
  frame_fraction_ = 0.0;
  Draw(true);
}

void ProgressBar::Clear() {
  if (!enabled_ || !drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

std::string ProgressBar::Format(int64_t done, std::optional<int64_t> total, double frame_fraction,
                                double frames_per_second, int width) {
  std::string text;
  const double position = static_cast<double>(done) + Clamp01(frame_fraction);
  if (total && *total > 0) {
    // At position 120.5 of 500 the fraction is 0.241, and a width of 24 gives 5 filled cells. The
    // clamp keeps width - filled from going negative when more frames than the total are done.
    const double fraction = Clamp01(position / static_cast<double>(*total));
    const int filled = static_cast<int>(fraction * width);
    text = "[" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(width - filled), '.') + "] " + std::to_string(done) +
           "/" + std::to_string(*total) + " frames";
  } else {
    text = std::to_string(done) + " frames";
  }
  char detail[96];
  const double fps = std::isfinite(frames_per_second) ? frames_per_second : 0.0;
  std::snprintf(detail, sizeof detail, "  %.1f fps", fps);
  text += detail;
  // Past the total the quotient is negative, which ClockText shows as --:--.
  if (total && fps > 0.0) {
    text += "  " + ClockText((static_cast<double>(*total) - position) / fps) + " left";
  }
  return text;
}

void ProgressBar::Draw(bool force) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // FrameDone forces its draw, so only FrameProgress is held to the interval.
  if (!force && drawn_ && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  const double elapsed = std::chrono::duration<double>(now - started_).count();
  const double fps = elapsed > 0.0 && done_ > 0 ? static_cast<double>(done_) / elapsed : 0.0;
  const std::string line = Format(done_, total_, frame_fraction_, fps, kBarWidth);
  // The erase after the text removes what a longer earlier line left on the right.
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
  drawn_ = true;
}
