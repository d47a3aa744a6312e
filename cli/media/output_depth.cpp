/*
 * Decides whether a run carries deep frames, from the output's name, the options and the input's
 * stream.
 */
#include "cli/media/output_depth.h"

#include "cli/media/image_encoder.h"
#include "cli/media/video_kinds.h"
#include "cli/media/video_writer.h"
#include "cli/output/file_extension.h"
#include "cli/output/sequence_pattern.h"

bool OutputKeepsDepth(const std::string& output) {
  if (ParseSequencePattern(output)) return ImageCodecKeepsDepth(ImageCodecFor(output));
  return IsVideoFilePath(output) && VideoKindKeepsDepth(LowerCaseExtension(output));
}

std::string DeepOutputKinds() { return "16-bit .png, .tif or .dpx, .exr, .mkv or .mov"; }

bool TakesDeepRoute(const CliOptions& options, const StreamInfo& info) {
  // OutputKeepsDepth is tested last: ImageCodecFor throws for an unknown sequence extension, which
  // a run ruled out earlier does not reach.
  return info.deep && !options.demo && !options.opaque_lossless &&
         TraitsOf(options.look).blurs_deep && OutputKeepsDepth(options.output);
}
