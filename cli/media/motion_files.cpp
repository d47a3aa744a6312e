/*
 * Reads one motion file per frame and decodes it into a FlowField. The constructor validates the
 * pattern and channels once and settles between .flo and EXR. Read then builds the frame's file
 * name, Decode loads the whole file into the shared buffer bytes_ and decodes it, and Read checks
 * the size against the plan. Because of that buffer, calls on one object must not overlap.
 */
#include "cli/media/motion_files.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

#include "cli/base/cli_error.h"
#include "cli/media/exr_motion.h"
#include "cli/output/file_extension.h"
#include "effect/given_motion.h"
#include "hostkit/shown_name.h"

namespace {

// A motion file larger than this is refused before it is read (a 16K float
// EXR of four channels is about 2 GB less).
constexpr std::uintmax_t kLargestMotionFile = std::numeric_limits<int>::max() / 2;

// The bytes of the regular file `name`; false when it is missing, not a regular
// file, too large or cannot be read.
bool ReadRegularFile(const std::string& name, std::vector<uint8_t>& bytes, std::string* why) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(name, error);
  if (error || !std::filesystem::exists(status)) {
    *why = "is missing";
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    *why = "is not a regular file";
    return false;
  }
  const std::uintmax_t size = std::filesystem::file_size(name, error);
  // A failed file_size returns the largest uintmax_t, so `error` has to pick the message. An empty
  // file passes and is left to the decoder.
  if (error || size > kLargestMotionFile) {
    *why = error ? "cannot be read" : "is too large for a motion file";
    return false;
  }
  std::ifstream file(name, std::ios::binary);
  bytes.resize(static_cast<size_t>(size));
  // Wants exactly the size measured above: a file that has shrunk since then fails here.
  if (!file || !file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    *why = "cannot be read";
    return false;
  }
  return true;
}

}  // namespace

std::string MotionFilesProblem(const std::string& pattern, const std::string& channels) {
  const std::optional<SequencePattern> parsed = ParseSequencePattern(pattern);
  if (!parsed) return "--motion-in needs a frame-number pattern such as motion/%04d.flo";
  const std::string extension = LowerCaseExtension(parsed->suffix);
  if (extension != "exr" && extension != "flo")
    return "--motion-in reads .flo or .exr files, not " + ShownName(pattern);
  std::string layer, error;
  // The channels matter for EXR alone; with .flo files they are not looked at.
  if (extension == "exr" && !ParseMotionChannels(channels, &layer, &error))
    return "--motion-channels " + ShownName(channels) + ": " + error;
  return std::string();
}

MotionFiles::MotionFiles(const std::string& pattern, const std::string& channels) {
  const std::string problem = MotionFilesProblem(pattern, channels);
  if (!problem.empty()) throw CliError(problem, kExitUsage);
  // MotionFilesProblem has parsed this pattern already, so the optional holds a value; the same
  // goes for the channels below.
  pattern_ = *ParseSequencePattern(pattern);
  exr_ = LowerCaseExtension(pattern_.suffix) == "exr";
  if (exr_) {
    std::string error;
    ParseMotionChannels(channels, &layer_, &error);
  }
}

void MotionFiles::Decode(const std::string& name, FlowField& field) {
  std::string why;
  if (!ReadRegularFile(name, bytes_, &why)) throw CliError("motion file " + ShownName(name) + " " + why);
  if (exr_) {
    if (!DecodeExrMotion(bytes_, layer_, field, &why))
      throw CliError("motion file " + ShownName(name) + ": " + why);
  } else if (!DecodeFlo(bytes_, field)) {
    throw CliError("motion file " + ShownName(name) + " is not a complete .flo file");
  }
}

void MotionFiles::Read(int64_t number, const FramePlan& plan, FlowField& field) {
  const std::string name = FrameFileName(pattern_, number);
  Decode(name, field);
  // The size is known only after decoding, so on this error `field` already holds the rejected
  // motion.
  if (!GivenMotionFits(plan, field.width, field.height)) {
    throw CliError("motion file " + ShownName(name) + " is " + std::to_string(field.width) + "x" +
                   std::to_string(field.height) + "; frames of this run take " +
                   GivenMotionSizes(plan));
  }
}
