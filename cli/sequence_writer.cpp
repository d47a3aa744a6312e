/*
 * Turns rendered frames into numbered image files in two steps. Take converts a frame into one of
 * two lazily made encoders, and EncodeTaken then compresses and writes it. The two share the taken
 * encoder and number, so each EncodeTaken needs its own successful Take before it.
 */
#include "cli/sequence_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/atomic_output.h"
#include "cli/cli_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

void CheckWritableBeside(const std::string& path) {
  AtomicOutputFile probe(path);
  // O_EXCL makes an existing file of that name an error instead of opening it.
  const int descriptor =
      open(probe.temp_path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (descriptor < 0) throw CliError("cannot write " + path + ": " + std::strerror(errno));
  close(descriptor);
  probe.Discard();
}

bool IsFullyOpaque(const HostFrame& frame) {
  for (int32_t y = 0; y < frame.height(); ++y) {
    const uint8_t* row = frame.bytes() + static_cast<size_t>(y) * frame.rowbytes();
    // ANDing the alpha bytes, the first of each four, keeps 255 only if all are 255: 255 & 254 is
    // 254. A frame without pixels counts as opaque.
    uint8_t all = 255;
    for (int32_t x = 0; x < frame.width(); ++x) all &= row[static_cast<size_t>(x) * 4];
    if (all != 255) return false;
  }
  return true;
}

ImageSequenceWriter::ImageSequenceWriter(const std::string& pattern_text, int width, int height,
                                         int64_t probe_number)
    : codec_(nullptr), width_(width), height_(height) {
  const std::optional<SequencePattern> pattern = ParseSequencePattern(pattern_text);
  if (!pattern) throw CliError(pattern_text + ": not a frame-number pattern", kExitUsage);
  pattern_ = *pattern;
  completed_ = std::make_unique<CompletedFrames>(pattern_);
  codec_ = ImageCodecFor(pattern_text);
  // Comes last, so a bad pattern fails before the disk is touched.
  CheckWritableBeside(FrameFileName(pattern_, probe_number));
}

void ImageSequenceWriter::Take(const HostFrame& frame, int64_t frame_number) {
  // Only PNG is known to store both ways; other formats get one encoder.
  const bool keep_alpha = codec_->id != AV_CODEC_ID_PNG || !IsFullyOpaque(frame);
  std::unique_ptr<ImageEncoder>& encoder = keep_alpha ? alpha_encoder_ : opaque_encoder_;
  if (!encoder) encoder = std::make_unique<ImageEncoder>(codec_, width_, height_, keep_alpha);
  // Cleared until Convert returns, so if it throws, EncodeTaken cannot write a stale or
  // half-converted frame.
  taken_encoder_ = nullptr;
  encoder->Convert(frame.bytes(), frame.rowbytes(), AV_PIX_FMT_ARGB);
  taken_encoder_ = encoder.get();
  taken_number_ = frame_number;
}

void ImageSequenceWriter::EncodeTaken() {
  if (taken_encoder_ == nullptr) throw CliError("internal error: no frame taken to encode");
  ImageEncoder& encoder = *taken_encoder_;
  taken_encoder_ = nullptr;
  const EncodedImage image = encoder.EncodeConverted();
  WriteFileAtomically(FrameFileName(pattern_, taken_number_), image.data, image.size);
  // Reached only if encoding and writing did not throw, so failed frames are not listed as
  // completed.
  completed_->Add(taken_number_);
}
