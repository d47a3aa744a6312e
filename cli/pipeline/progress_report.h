// The run's progress, told where it is wanted: the bar on a terminal, a plain
// line at the first frame and then every few seconds when standard error is a
// log or a pipe (a farm's
// worker, a CI job, nohup), and with --progress machine-readable key=value
// blocks as FFmpeg's -progress writes them, to a file or standard output.
// --quiet silences the bar and the lines, not the blocks that were asked for.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cli/base/cli_options.h"
#include "cli/pipeline/progress_bar.h"

// Where the run stands, as every form of the report tells it.
struct ProgressState {
  int64_t done = 0;
  std::optional<int64_t> total;
  double frames_per_second = 0.0;
  double seconds_done = 0.0;  // the output's time: frames done at the clip's rate

  // Seconds to go at the speed so far; unset without a total or a speed.
  std::optional<double> SecondsLeft(double frame_fraction = 0.0) const;
};

// "tavrin-blur: frame 120/500, 23.4 fps, 0:16 left": the line written to a log.
std::string ProgressLine(const ProgressState& state);

// The key=value block of FFmpeg's -progress: frame, fps, out_time_us,
// out_time_ms (microseconds too, as FFmpeg writes it), out_time, and
// progress=continue or, the last, progress=end; total_frames too when known.
std::string ProgressBlock(const ProgressState& state, bool end);

// The --progress file, opened before the run: never through a symbolic link, a
// named pipe only when a reader holds it open. A reader that goes away ends the
// blocks, not the run.
class ProgressFile {
 public:
  // `path` "-" is standard output. Throws CliError (status 1) when it cannot be
  // opened.
  explicit ProgressFile(const std::string& path);
  ~ProgressFile();
  ProgressFile(const ProgressFile&) = delete;
  ProgressFile& operator=(const ProgressFile&) = delete;

  void Write(const std::string& text);

 private:
  int descriptor_ = -1;
};

class ProgressReport {
 public:
  // `file` may be null (no --progress).
  ProgressReport(const CliOptions& options, std::optional<int64_t> total, FrameRate rate,
                 std::unique_ptr<ProgressFile> file);

  void FrameProgress(int32_t current, int32_t total) { bar_.FrameProgress(current, total); }
  void FrameDone();
  // The bar's line cleared; the last block, which says progress=end.
  void End();

 private:
  ProgressState State() const;

  std::optional<int64_t> total_;
  FrameRate rate_;
  ProgressBar bar_;
  bool lines_ = false;
  std::unique_ptr<ProgressFile> file_;
  int64_t done_ = 0;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_line_;
  std::chrono::steady_clock::time_point last_block_;
  bool ended_ = false;
};
