#include "cli/media/sequence_gap_warning.h"

#include <optional>

#include "hostkit/sequence_names.h"

std::string SequenceGapWarning(const std::string& input, const StreamInfo& info) {
  const std::optional<SequencePattern> pattern = ParseSequencePattern(input);
  if (!info.files_after_gap || !info.frame_count || !pattern) return std::string();
  const int64_t frames = *info.frame_count;
  const FrameNumberSpan& later = *info.files_after_gap;
  const std::string later_files =
      later.first == later.last
          ? "the later " + FrameFileName(*pattern, later.first) + " is left out"
          : "the later files " + FrameFileName(*pattern, later.first) + " to " +
                FrameFileName(*pattern, later.last) + " are left out";
  return FrameFileName(*pattern, info.first_frame_number + frames) + " is missing: " + input +
         " is read as its " + std::to_string(frames) + (frames == 1 ? " frame" : " frames") +
         " before it, and " + later_files;
}
