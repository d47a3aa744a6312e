// The files of --flow-out (.flo) and --flow-preview (colour-coded images), one of
// each per rendered frame, named by the frame's number.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/media/flow_files.h"
#include "cli/media/image_encoder.h"
#include "cli/output/completed_frames.h"
#include "cli/output/sequence_pattern.h"

class FlowOutputs {
 public:
  // Either pattern may be empty (no such files). Checks up front that the
  // directories take files (status 1) and the preview is an image type (status 2);
  // `probe_number` names the probe file.
  FlowOutputs(const std::string& flo_pattern, const std::string& preview_pattern,
              int64_t probe_number);

  bool enabled() const { return flo_.has_value() || preview_.has_value(); }

  // The files already complete under their final names; "" when none.
  std::string CompletedFiles() const;

  // Writes the files of frame `number`, each through a temporary. Throws CliError.
  void Write(int64_t number, const FlowField& field);

 private:
  std::optional<SequencePattern> flo_;
  std::optional<SequencePattern> preview_;
  std::unique_ptr<CompletedFrames> flo_done_;
  std::unique_ptr<CompletedFrames> preview_done_;
  const AVCodec* preview_codec_ = nullptr;
  std::unique_ptr<ImageEncoder> encoder_;
  int32_t encoder_width_ = 0;
  int32_t encoder_height_ = 0;
  std::vector<uint8_t> bytes_;  // reused from frame to frame
  std::vector<uint8_t> rgb_;
};
