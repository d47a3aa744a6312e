/*
 * Tells the progress of a run in up to three places: the terminal bar, plain lines on standard
 * error and key=value blocks in a ProgressFile. ProgressReport::FrameDone counts a frame, passes
 * it to the bar, and writes a line or a block when the interval of each has passed, both from a
 * fresh State snapshot. End clears the bar and writes the closing block. No timer runs here, so a
 * slow frame delays lines and blocks alike.
 */
#include "cli/pipeline/progress_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli/base/cli_error.h"
#include "cli/base/standard_stream.h"
#include "hostkit/shown_name.h"

namespace {

// A log gets a line this often; a --progress reader a block, as FFmpeg's
// default -stats_period.
constexpr auto kLineInterval = std::chrono::seconds(5);
constexpr auto kBlockInterval = std::chrono::milliseconds(500);

bool IsTerminal(int descriptor) { return isatty(descriptor) == 1; }

}  // namespace

std::optional<double> ProgressState::SecondsLeft(double frame_fraction) const {
  // Written as a negated comparison so that a NaN speed also gives no estimate. With 120 of 500
  // frames done at 23.4 fps the result is 380 / 23.4, about 16 seconds.
  if (!total || !(frames_per_second > 0.0)) return std::nullopt;
  return (static_cast<double>(*total) - static_cast<double>(done) - frame_fraction) /
         frames_per_second;
}

std::string ProgressLine(const ProgressState& state) {
  std::string line = "tavrin-blur: frame " + std::to_string(state.done);
  if (state.total) line += "/" + std::to_string(*state.total);
  char speed[48];
  std::snprintf(speed, sizeof speed, ", %.1f fps",
                std::isfinite(state.frames_per_second) ? state.frames_per_second : 0.0);
  line += speed;
  if (const std::optional<double> left = state.SecondsLeft()) line += ", " + ClockText(*left) + " left";
  return line;
}

std::string ProgressBlock(const ProgressState& state, bool end) {
  // NaN and infinity become 0 first, as llround has no defined result for them.
  const double seconds = std::isfinite(state.seconds_done) ? std::max(state.seconds_done, 0.0) : 0.0;
  const long long microseconds = std::llround(seconds * 1e6);
  char time[48];
  // 3661.5 seconds is 3661500000 microseconds and prints as 01:01:01.500000.
  std::snprintf(time, sizeof time, "%02lld:%02lld:%02lld.%06lld", microseconds / 3600000000LL,
                microseconds / 60000000LL % 60, microseconds / 1000000LL % 60,
                microseconds % 1000000LL);
  char fps[32];
  std::snprintf(fps, sizeof fps, "%.2f",
                std::isfinite(state.frames_per_second) ? state.frames_per_second : 0.0);
  std::string block = "frame=" + std::to_string(state.done) + "\n";
  if (state.total) block += "total_frames=" + std::to_string(*state.total) + "\n";
  block += std::string("fps=") + fps + "\n";
  block += "out_time_us=" + std::to_string(microseconds) + "\n";
  block += "out_time_ms=" + std::to_string(microseconds) + "\n";
  block += std::string("out_time=") + time + "\n";
  block += std::string("progress=") + (end ? "end" : "continue") + "\n";
  return block;
}

ProgressFile::ProgressFile(const std::string& path) {
  if (IsStandardStream(path)) {
    // A duplicate, so that the destructor closes this descriptor and leaves standard output open;
    // 3 is the lowest number it may get, which keeps it clear of the standard streams.
    descriptor_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  } else {
    // Without a reader a named pipe is refused at once (ENXIO), not waited on.
    descriptor_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    // Back to blocking once open: Write then waits for a slow reader, where EAGAIN would make it
    // close the file.
    if (descriptor_ >= 0) fcntl(descriptor_, F_SETFL, fcntl(descriptor_, F_GETFL) & ~O_NONBLOCK);
  }
  if (descriptor_ < 0) {
    // Saved at once, since the calls that build the message may change errno.
    const int error = errno;
    const std::string reason = error == ELOOP  ? "it is a symbolic link"
                               : error == ENXIO ? "a named pipe that nothing reads"
                                                : std::strerror(error);
    throw CliError("--progress " + ShownName(path) + ": cannot write it: " + reason);
  }
}

ProgressFile::~ProgressFile() {
  if (descriptor_ >= 0) close(descriptor_);
}

void ProgressFile::Write(const std::string& text) {
  size_t done = 0;
  // A write may take only part of the text, so the loop goes on from done. After a failure
  // descriptor_ is -1 and later calls do nothing.
  while (descriptor_ >= 0 && done < text.size()) {
    const ssize_t written = write(descriptor_, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      close(descriptor_);  // the reader has gone: no more blocks
      descriptor_ = -1;
      return;
    }
    done += static_cast<size_t>(written);
  }
}

// The bar needs a terminal and the lines need standard error not to be one, so at most one of them
// is active. The initial values of last_line_ and last_block_ rely on started_ being declared
// before them.
ProgressReport::ProgressReport(const CliOptions& options, std::optional<int64_t> total,
                               FrameRate rate, std::unique_ptr<ProgressFile> file)
    : total_(total), rate_(rate),
      bar_(total, ProgressBar::WantedOnStandardError(options.quiet)),
      lines_(!options.quiet && !IsTerminal(STDERR_FILENO)), file_(std::move(file)),
      started_(std::chrono::steady_clock::now()), last_line_(started_), last_block_(started_) {}

ProgressState ProgressReport::State() const {
  ProgressState state;
  state.done = done_;
  state.total = total_;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  // The average over the whole run, not the current speed; 0 until a frame is done, which also
  // leaves SecondsLeft unset.
  state.frames_per_second = elapsed > 0.0 && done_ > 0 ? static_cast<double>(done_) / elapsed : 0.0;
  state.seconds_done = static_cast<double>(done_) / rate_.FramesPerSecond();
  return state;
}

void ProgressReport::FrameDone() {
  ++done_;
  bar_.FrameDone();
  const auto now = std::chrono::steady_clock::now();
  // The first line says the run is under way; then one every few seconds.
  if (lines_ && (done_ == 1 || now - last_line_ >= kLineInterval)) {
    // Set to now rather than moved on by one interval, so a long frame is followed by one line,
    // not a burst.
    last_line_ = now;
    std::cerr << ProgressLine(State()) << "\n" << std::flush;
  }
  // At 40 ms a frame the first block comes with frame 13, at 520 ms.
  if (file_ && now - last_block_ >= kBlockInterval) {
    last_block_ = now;
    file_->Write(ProgressBlock(State(), false));
  }
}

void ProgressReport::End() {
  bar_.Clear();
  // A repeated call still clears the bar but writes no second progress=end.
  if (ended_) return;
  ended_ = true;
  if (file_) file_->Write(ProgressBlock(State(), true));
}
