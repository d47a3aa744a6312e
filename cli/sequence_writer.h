// Writes rendered frames as numbered image files (PNG, lossless): each frame under
// a temporary name first, renamed when complete. A PNG frame is stored as RGBA
// when any pixel is not fully opaque, else as RGB, so every byte of the rendered
// frame survives either way.
#pragma once

#include <memory>
#include <string>

#include "cli/completed_frames.h"
#include "cli/frame_writer.h"
#include "cli/image_encoder.h"
#include "cli/sequence_pattern.h"

class ImageSequenceWriter : public FrameWriter {
 public:
  // Checks that the directory takes files (status 1 otherwise) and that the
  // extension is an image type (status 2). `probe_number` names the probe file.
  ImageSequenceWriter(const std::string& pattern_text, int width, int height,
                      int64_t probe_number);

  void Take(const HostFrame& frame, int64_t frame_number) override;
  void EncodeTaken() override;
  void Finish() override {}
  std::string CompletedFiles() const override { return completed_->Describe(); }

 private:
  SequencePattern pattern_;
  const AVCodec* codec_;
  int width_;
  int height_;
  std::unique_ptr<ImageEncoder> opaque_encoder_;
  std::unique_ptr<ImageEncoder> alpha_encoder_;
  ImageEncoder* taken_encoder_ = nullptr;  // holds the frame taken last
  int64_t taken_number_ = 0;
  std::unique_ptr<CompletedFrames> completed_;
};

// Fails with CliError (status 1) when no file can be created beside `path`.
void CheckWritableBeside(const std::string& path);

// True when every pixel of the frame has alpha 255.
bool IsFullyOpaque(const HostFrame& frame);
