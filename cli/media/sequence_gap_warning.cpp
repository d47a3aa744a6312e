/*
 * Builds the warning by parsing the input as a pattern and turning frame numbers from the stream
 * info back into file names.
 */
#include "cli/media/sequence_gap_warning.h"

#include <optional>

#include "hostkit/sequence_names.h"
#include "hostkit/shown_name.h"

std::string SequenceGapWarning(const std::string& input, const StreamInfo& info) {
  const std::optional<SequencePattern> pattern = ParseSequencePattern(input);
  // All three are needed: the later files, the count that locates the gap, and a pattern to name
  // files with.
  if (!info.files_after_gap || !info.frame_count || !pattern) return std::string();
  const int64_t frames = *info.frame_count;
  const FrameNumberSpan& later = *info.files_after_gap;
  const auto file = [&](int64_t number) { return ShownName(FrameFileName(*pattern, number)); };
  const std::string later_files =
      later.first == later.last
          ? "the later " + file(later.first) + " is left out"
          : "the later files " + file(later.first) + " to " + file(later.last) + " are left out";
  // The first number after the frames read: starting at 5 with 3 frames, 5 to 7 were read and 8 is
  // missing.
  return file(info.first_frame_number + frames) + " is missing: " + ShownName(input) +
         " is read as its " + std::to_string(frames) + (frames == 1 ? " frame" : " frames") +
         " before it, and " + later_files;
}
