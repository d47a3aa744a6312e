#include "cli/pipeline/flow_outputs.h"

#include "cli/base/cli_error.h"
#include "cli/media/sequence_writer.h"
#include "cli/output/atomic_output.h"
#include "hostkit/shown_name.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

std::optional<SequencePattern> PatternOf(const std::string& text, int64_t probe_number) {
  if (text.empty()) return std::nullopt;
  std::optional<SequencePattern> pattern = ParseSequencePattern(text);
  if (!pattern) throw CliError(ShownName(text) + ": not a frame-number pattern", kExitUsage);
  CheckWritableBeside(FrameFileName(*pattern, probe_number));
  return pattern;
}

}  // namespace

FlowOutputs::FlowOutputs(const std::string& flo_pattern, const std::string& preview_pattern,
                         int64_t probe_number) {
  // Runs before PatternOf probes a folder, so an unsuitable preview type is refused first.
  if (!preview_pattern.empty()) preview_codec_ = ImageCodecFor(preview_pattern);
  flo_ = PatternOf(flo_pattern, probe_number);
  preview_ = PatternOf(preview_pattern, probe_number);
  if (flo_) flo_done_ = std::make_unique<CompletedFrames>(*flo_);
  if (preview_) preview_done_ = std::make_unique<CompletedFrames>(*preview_);
}

std::string FlowOutputs::CompletedFiles() const {
  const std::string flo = flo_done_ ? flo_done_->Describe() : std::string();
  const std::string preview = preview_done_ ? preview_done_->Describe() : std::string();
  // With either text empty, the sum is just the other one, without a separator.
  return flo.empty() || preview.empty() ? flo + preview : flo + "; " + preview;
}

void FlowOutputs::Write(int64_t number, const FlowField& field) {
  if (flo_) {
    EncodeFlo(field, bytes_);
    WriteFileAtomically(FrameFileName(*flo_, number), bytes_.data(), bytes_.size());
    flo_done_->Add(number);
  }
  // An image needs at least one pixel; a field that small has no preview.
  if (!preview_ || field.width < 1 || field.height < 1) return;
  // An encoder serves one size: it is kept while fields match it and rebuilt when they change.
  if (!encoder_ || encoder_width_ != field.width || encoder_height_ != field.height) {
    encoder_ = std::make_unique<ImageEncoder>(preview_codec_, field.width, field.height, false);
    encoder_width_ = field.width;
    encoder_height_ = field.height;
  }
  FlowPreviewRgb(field, rgb_);
  // Rows are packed at 3 bytes a pixel, so a width of 640 gives a stride of 1920. Reusing bytes_
  // is fine because the .flo file is already written.
  encoder_->Encode(rgb_.data(), field.width * 3, AV_PIX_FMT_RGB24, bytes_);
  WriteFileAtomically(FrameFileName(*preview_, number), bytes_.data(), bytes_.size());
  preview_done_->Add(number);
}
